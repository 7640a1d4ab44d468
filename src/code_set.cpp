// The selected codes, held as sorted ranges so that a large range costs no more than one code.
#include "code_set.h"

#include <algorithm>
#include <iterator>

void code_set_add(code_set &set, int32_t code) {
  code_set_add_range(set, code, code);
}

void code_set_add_range(code_set &set, int32_t first, int32_t last) {
  if (first > last)
    return;
  // 64-bit bounds, so that "touches" (last + 1) cannot overflow at the ends of the code range.
  int64_t low = first;
  int64_t high = last;
  // Codes usually come in order, up or down; a range beyond either end needs no search.
  auto it = set.ranges.begin();
  if (!set.ranges.empty() && high + 1 >= it->first)
    it = low > int64_t{set.ranges.rbegin()->second} + 1 ? set.ranges.end()
                                                        : set.ranges.upper_bound(first);
  if (it != set.ranges.begin() && int64_t{std::prev(it)->second} + 1 >= low)
    --it;
  while (it != set.ranges.end() && it->first <= high + 1) {
    low = std::min<int64_t>(low, it->first);
    high = std::max<int64_t>(high, it->second);
    set.count -= static_cast<uint64_t>(int64_t{it->second} - it->first + 1);
    it = set.ranges.erase(it);
  }
  set.ranges.emplace_hint(it, static_cast<int32_t>(low), static_cast<int32_t>(high));
  set.count += static_cast<uint64_t>(high - low + 1);
}

bool code_set_contains(const code_set &set, int32_t code) {
  auto it = set.ranges.upper_bound(code);
  return it != set.ranges.begin() && code <= std::prev(it)->second;
}

uint64_t code_count(const code_set &set) {
  return set.count;
}
