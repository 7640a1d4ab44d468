// The set of selected minor codes.
#pragma once

#include <cstdint>
#include <map>

// Held as sorted, disjoint ranges, so a range of any width costs one entry and every operation
// is O(log n) in the number of ranges. Codes compare as signed 32-bit values, so -1 and FFFFFFFF
// are the same code.
struct code_set {
  std::map<int32_t, int32_t> ranges; // first code -> last code; no two ranges overlap or touch
  uint64_t count = 0;                // distinct codes held: up to 2^32
};

void code_set_add(code_set &set, int32_t code);
// Adds every code from first to last, both included; nothing when first > last.
void code_set_add_range(code_set &set, int32_t first, int32_t last);
bool code_set_contains(const code_set &set, int32_t code);
uint64_t code_count(const code_set &set);
