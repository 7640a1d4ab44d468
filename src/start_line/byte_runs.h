// What a start line's code is made of, byte by byte: the runs that the kernels skip a vector at a
// time, and the bytes a code may begin with.
#pragma once

#include "scan.h"

// The runs of bytes that a start line's code may hold, skipped as a whole: the white space
// before a code, except the line end, which ends it; zeros before a code; the code's digits.
enum class byte_run { blanks, zeros, hex_digits };

template <byte_run run> inline bool in_run(unsigned char c) {
  if constexpr (run == byte_run::blanks)
    return scan_classes.space[c] && c != '\n';
  else if constexpr (run == byte_run::zeros)
    return c == '0';
  else
    return scan_classes.digit[1][c] >= 0;
}

// The bytes that may begin a code on a start line: a hex digit, a sign, or a blank.
struct code_start_bytes {
  bool may_begin[256];

  constexpr code_start_bytes() : may_begin() {
    for (int c = 0; c < 256; ++c)
      may_begin[c] = scan_classes.digit[1][c] >= 0 || (scan_classes.space[c] && c != '\n') ||
                     c == '+' || c == '-';
  }
};

inline constexpr code_start_bytes code_starts;
