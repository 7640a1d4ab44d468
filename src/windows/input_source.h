// The input on Windows: read, whatever it is.
#pragma once

#include "filter_options.h"
#include "output_target.h"
#include "read_source.h"
#include "stream_status.h"

// A file is read like any other input: reads need no guard against a file cut short under a map,
// and Windows refuses to cut a file while it is mapped anyway.
template <class filter_with>
stream_status with_input_source(int in, const output_target & /*target*/,
                                const filter_options &options, filter_with &&filter) {
  read_source reader(in, options.read_size);
  return filter(reader);
}
