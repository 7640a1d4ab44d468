// Builds the filter's index from the code set: a bitmap near the selected codes and sorted ranges.
#include "code_index.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint32_t bitmap_codes = 1 << 16;
static_assert(bitmap_codes == 64 * std::tuple_size<decltype(code_index::bitmap)>::value);

} // namespace

std::unique_ptr<code_index> make_code_index(const code_set &set) {
  auto made = std::make_unique<code_index>();
  code_index &index = *made;
  for (auto [first, last] : set.ranges) {
    index.firsts.push_back(first);
    index.lasts.push_back(last);
  }
  // A range is cut to the codes that have a byte: -3 to 5 marks 0 to 5, while 70000 to 70010
  // leaves from above to and marks none.
  for (size_t i = 0; i < index.firsts.size(); ++i) {
    const int64_t from = std::max<int64_t>(index.firsts[i], 0);
    const int64_t to = std::min<int64_t>(index.lasts[i], 65535);
    for (int64_t code = from; code <= to; ++code)
      index.low[static_cast<size_t>(code)] = 1;
  }
  // front() and back() need a range; the defaults kept here make code_index_contains false for
  // every code.
  if (index.firsts.empty())
    return made;
  index.lowest = index.firsts.front();
  index.highest = index.lasts.back();
  index.bitmap_bits = bitmap_codes;
  // In 64 bits, as a lowest code near INT32_MAX would overflow 32.
  const int64_t bitmap_last = int64_t{index.lowest} + bitmap_codes - 1;
  // Codes past the bitmap's end are left to code_index_search.
  for (size_t i = 0; i < index.firsts.size() && index.firsts[i] <= bitmap_last; ++i) {
    const uint32_t from = bitmap_offset(index, index.firsts[i]);
    const uint32_t to =
        bitmap_offset(index, static_cast<int32_t>(std::min<int64_t>(index.lasts[i], bitmap_last)));
    for (uint32_t bit = from; bit <= to; ++bit)
      index.bitmap[bit / 64] |= uint64_t{1} << (bit % 64);
  }
  return made;
}

bool code_index_search(const code_index &index, int32_t code) {
  // Only the last range starting at or below the code can hold it: with 1-3 and 10-20, code 5 is
  // tested against 3 and fails.
  const auto after = std::upper_bound(index.firsts.begin(), index.firsts.end(), code);
  return after != index.firsts.begin() && code <= index.lasts[after - index.firsts.begin() - 1];
}
