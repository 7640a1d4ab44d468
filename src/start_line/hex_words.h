// A start line's hex code read a word at a time: two digits at once by table, the digit bytes of
// a word, and the value of its first digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan.h"

// Two bytes at once, by table: the value of both as hex digits (0 to 255); or 0x100 plus the
// first one's value when only the first is a digit; or 0x200 when the first is none. Indexed by
// the first byte plus 256 times the second.
struct hex_pairs {
  uint16_t value[65536];
};

// The one table, made on first use.
const hex_pairs &hex_pair_table();

// What scan_four_hex read: whether the bytes are four hex digits and a byte that is no digit,
// and the code, which is larger than 0xffff or wrong when they are not.
struct four_hex {
  bool found;
  uint32_t code;
};

// The most usual start-line code of all: four hex digits, then a byte that is no digit. Reads it
// from the five bytes at `text`, both pairs of digits at once, and one test takes all five.
inline four_hex scan_four_hex(const hex_pairs &pairs, const char *text) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  const uint32_t high = pairs.value[bytes[0] | bytes[1] << 8];
  const uint32_t low = pairs.value[bytes[2] | bytes[3] << 8];
  const bool found = ((high | low) < 0x100) & (scan_classes.digit[1][bytes[4]] < 0);
  return {found, high << 8 | low};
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
