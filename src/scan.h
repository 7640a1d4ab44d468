// Reading one number from the front of a text, as scanf's %d and %x read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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
  bool code_start[256]; // may begin a code on this line: a hex digit, a sign, or a blank

  constexpr byte_classes() : digit(), space(), code_start() {
    for (int c = 0; c < 256; ++c)
      digit[0][c] = digit[1][c] = -1;
    for (int d = 0; d < 10; ++d)
      digit[0]['0' + d] = digit[1]['0' + d] = static_cast<signed char>(d);
    for (int d = 0; d < 6; ++d)
      digit[1]['a' + d] = digit[1]['A' + d] = static_cast<signed char>(10 + d);
    for (char c : {' ', '\t', '\n', '\v', '\f', '\r'})
      space[static_cast<unsigned char>(c)] = true;
    for (int c = 0; c < 256; ++c)
      code_start[c] = digit[1][c] >= 0 || (space[c] && c != '\n') || c == '+' || c == '-';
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

// The word at `at`, its first byte the lowest, whatever the CPU's byte order.
inline uint64_t load_word(const char *at) {
  uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// The top bit of each byte of `word` that is a hex digit, and no other bit. Each range test
// works on the low seven bits, where adding cannot carry out of a byte: the top bit of x + 0x80
// - lo is set where x >= lo, that of x + 0x7f - hi where x > hi. The bytes with the top bit set
// are no digits at all. A letter with 0x20 set is lower case.
inline uint64_t hex_digit_bytes(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101;
  const uint64_t low = word & 0x7f * ones;
  const uint64_t letter = low | 0x20 * ones;
  const uint64_t digit = (low + (0x80 - '0') * ones) & ~(low + (0x7f - '9') * ones);
  const uint64_t alpha = (letter + (0x80 - 'a') * ones) & ~(letter + (0x7f - 'f') * ones);
  return (digit | alpha) & ~word & 0x80 * ones;
}

// The value of the `count` hex digits (1 to 8) that are the first bytes of `word`, the first
// the most significant. The digits are moved to the top of the word, the bytes after them
// shifted out, then joined pairwise: bytes into 16-bit lanes, those into 32-bit lanes, and those
// into one value.
inline uint32_t hex_digits_value(uint64_t word, unsigned count) {
  constexpr uint64_t ones = 0x0101010101010101;
  // A letter has 0x40 set and its low four bits are its value less 9; a decimal digit has not.
  uint64_t x = (word & 0x0f * ones) + ((word >> 6) & ones) * 9;
  x <<= 8 * (8 - count);
  x = ((x << 4) | (x >> 8)) & 0x00ff00ff00ff00ff;
  x = ((x << 8) | (x >> 16)) & 0x0000ffff0000ffff;
  return static_cast<uint32_t>((x << 16) | (x >> 32));
}
