// The same-stream check on POSIX systems, apart from the asking, so that each field it compares
// can be tried alone.
#pragma once

#include <string_view>
#include <sys/stat.h>

// Why standard input and output, of the status `in` and `out`, are refused as one stream, or
// nothing when they are not.
std::string_view same_stream_of(const struct stat &in, const struct stat &out);
