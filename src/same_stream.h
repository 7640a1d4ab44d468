// Whether standard input and standard output are one stream, which the run refuses.
#pragma once

#include <string_view>

// Reading a file while writing to it (grovin 12 <trace >>trace) would read back the banner and
// every kept line and write them again, until the disk is full; one pipe for both (grovin 12
// <>fifo >&0) would do the same for ever. Returns why the streams cannot be used, or nothing.
std::string_view same_stream();
