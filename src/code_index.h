// A read-only copy of a code set laid out for the filter, which asks about every block.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "code_set.h"

// Codes within 65536 of the lowest selected code answer from a bitmap in one load; minor codes
// in a trace are close together in practice. The codes of four hex digits, 0 to 65535, have a
// byte each of their own, which the usual start line asks without a subtraction, a bounds test
// or a shift. Other codes are looked up in the sorted ranges.
struct code_index {
  int32_t lowest = 0;                            // the lowest selected code
  int32_t highest = INT32_MIN;                   // the highest selected code
  uint32_t bitmap_bits = 0;                      // 65536, or 0 for an empty set
  std::array<uint64_t, (1 << 16) / 64> bitmap{}; // bit i: is lowest + i selected
  // byte i: 1 if code i is selected, else 0. Not the last member: the batch judges load four
  // bytes from a code's byte, and those past the last one are still the index's.
  std::array<uint8_t, 1 << 16> low{};
  std::vector<int32_t> firsts; // the set's ranges, sorted, in two arrays
  std::vector<int32_t> lasts;
};

// Made on the heap: its bitmaps take 72 KiB, too much for a stack that must stay small.
std::unique_ptr<code_index> make_code_index(const code_set &set);

// The search through the ranges, for codes outside the bitmap.
bool code_index_search(const code_index &index, int32_t code);

// Where a code falls in the bitmap; a code below lowest wraps to a large offset.
inline uint32_t bitmap_offset(const code_index &index, int32_t code) {
  return static_cast<uint32_t>(code) - static_cast<uint32_t>(index.lowest);
}

// For a code from 0 to 65535, as four hex digits give: one load.
inline bool code_index_contains_low(const code_index &index, uint32_t code) {
  return index.low[code] != 0;
}

inline bool code_index_contains(const code_index &index, int32_t code) {
  const uint32_t offset = bitmap_offset(index, code);
  if (offset < index.bitmap_bits)
    return (index.bitmap[offset / 64] >> (offset % 64)) & 1;
  // Codes out of every range, as the high and negative codes of a stray line are, need no search.
  if (code < index.lowest || code > index.highest)
    return false;
  return code_index_search(index, code);
}
