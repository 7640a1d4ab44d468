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

// What each byte is to a scan, by table: every start line's code is read through here.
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

// Two bytes at once, by table: the value of both as hex digits (0 to 255); or 0x100 plus the
// first one's value when only the first is a digit; or 0x200 when the first is none. Indexed by
// the first byte plus 256 times the second.
struct hex_pairs {
  uint16_t value[65536];
};

// The one table, made on first use.
const hex_pairs &hex_pair_table();

// The most usual start-line code of all: four hex digits, then a byte that is no digit. Reads it
// from the five bytes at `text`, both pairs of digits at once, and one test takes all five;
// returns false for anything else.
inline bool scan_four_hex(const hex_pairs &pairs, const char *text, uint32_t &code) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  const uint32_t high = pairs.value[bytes[0] | bytes[1] << 8];
  const uint32_t low = pairs.value[bytes[2] | bytes[3] << 8];
  code = high << 8 | low;
  return ((high | low) < 0x100) & (scan_classes.digit[1][bytes[4]] < 0);
}

// The usual start-line code: 1 to 8 hex digits with no sign or prefix, then a byte that is no
// digit. Reads it from the nine bytes at `text`, two digits a step, as scan_number would; returns
// false for anything else, which scan_number then reads.
inline bool scan_plain_hex(const hex_pairs &pairs, const char *text, int32_t &code) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  uint32_t value = 0;
  int n = 0;
  for (; n < 8; n += 2) {
    const uint32_t pair = pairs.value[bytes[n] | bytes[n + 1] << 8];
    if (pair >= 0x100) {
      if (pair < 0x200) {
        value = value << 4 | (pair & 0xf);
        ++n;
      }
      break;
    }
    value = value << 8 | pair;
  }
  code = static_cast<int32_t>(value);
  // A lone 0 stopped by an x is a 0x prefix, which the full scan reads.
  if (n == 1 && value == 0 && (bytes[1] | 0x20) == 'x')
    return false;
  return n > 0 && (n < 8 || scan_classes.digit[1][bytes[8]] < 0);
}
