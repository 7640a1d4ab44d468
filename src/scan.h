// Reading one number from the front of a text, as scanf's %d and %x read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class radix { decimal, hex };

struct scanned_number {
  bool found;    // false when the text does not start with a number
  int32_t value; // the code read, when found
  size_t spaces; // leading white space skipped
  // How far the scan read: the white space, sign, prefix and digits. When this is the whole text,
  // more text could have made another number, so a caller at the end of its bytes must wait.
  size_t length;
};

// What each byte is to a scan, by table; the readers of a start line's code ask it too.
struct byte_classes {
  signed char digit[2][256]; // value as a decimal and as a hex digit, or -1
  bool space[256];

  constexpr byte_classes() : digit(), space() {
    for (int c = 0; c < 256; ++c)
      digit[0][c] = digit[1][c] = -1;
    for (int d = 0; d < 10; ++d)
      digit[0]['0' + d] = digit[1]['0' + d] = static_cast<signed char>(d);
    for (int d = 0; d < 6; ++d)
      digit[1]['a' + d] = digit[1]['A' + d] = static_cast<signed char>(10 + d);
    for (char c : {' ', '\t', '\n', '\v', '\f', '\r'})
      space[static_cast<unsigned char>(c)] = true;
  }
};

inline constexpr byte_classes scan_classes;

// Skips leading white space, takes an optional sign (and for hex an optional 0x prefix), then
// every digit. Decimal values beyond 32 bits are held at the nearest limit; a hex value is an
// unsigned 32-bit pattern, negated when it has a '-', and FFFFFFFF when it does not fit.
scanned_number scan_number(std::string_view text, radix base);
