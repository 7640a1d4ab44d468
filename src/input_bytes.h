// What every input source hands the filter: the next bytes, with the ones it still needed in front.
#pragma once

#include <cstddef>

#include "stream_status.h"

// The most bytes the filter ever needs again: a start line's code is read from the line's first
// 64 KiB, so a start line kept back for more input is shorter than that.
constexpr size_t code_limit = size_t{64} * 1024;

// What a source says of the bytes it gave: whether the input still holds all of them. A source
// whose bytes may be lost while they wait to be written (a map of a file that is cut short) is
// asked before and after each write.
class intact_check {
public:
  virtual stream_status intact() const = 0;

protected:
  intact_check() = default;
  ~intact_check() = default;
  intact_check(const intact_check &) = default;
  intact_check &operator=(const intact_check &) = default;
};

struct input_bytes {
  const char *begin = nullptr;
  const char *end = nullptr;
  bool last = false; // no more input comes after these
  // The source to ask whether these bytes are still the input's, when they may not be.
  const intact_check *check = nullptr;
};
