// The input on Windows: read, whatever it is.
#pragma once

#include "filter.h"
#include "read_source_windows.h"
#include "stream_status.h"

// Makes the source that reads `in` and hands it to `filter`, whose status it returns. A file is
// read too: a map would save little beside Windows' reads, and Windows refuses to cut a file
// while it is mapped.
template <class filter_with>
stream_status with_input_source(int in, int /*out*/, const filter_options &options,
                                filter_with &&filter) {
  windows_read_source reader(in, options.block_size);
  return filter(reader);
}
