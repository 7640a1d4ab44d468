// What every input source hands the filter: the next bytes, with the ones it still needed in front.
#pragma once

#include <cstddef>

#include "stream_status.h"

class map_source;

// The most bytes the filter ever needs again: a start line's code is read from the line's first
// 64 KiB, so a start line kept back for more input is shorter than that.
constexpr size_t code_limit = size_t{64} * 1024;

struct input_bytes {
  const char *begin = nullptr;
  const char *end = nullptr;
  bool last = false;                  // no more input comes after these
  const map_source *mapped = nullptr; // the map these bytes lie in, if they do
};
