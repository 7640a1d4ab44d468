// Builds the filter's index from the code set: a bitmap near the selected codes and sorted ranges.
#include "code_index.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint32_t window_size = 1 << 16;
static_assert(window_size == 64 * std::tuple_size<decltype(code_index::window)>::value);

} // namespace

std::unique_ptr<code_index> make_code_index(const code_set &set) {
  auto made = std::make_unique<code_index>();
  code_index &index = *made;
  for (auto [first, last] : set.ranges) {
    index.firsts.push_back(first);
    index.lasts.push_back(last);
  }
  for (size_t i = 0; i < index.firsts.size(); ++i) {
    const int64_t from = std::max<int64_t>(index.firsts[i], 0);
    const int64_t to = std::min<int64_t>(index.lasts[i], 65535);
    for (int64_t code = from; code <= to; ++code)
      index.low[static_cast<size_t>(code)] = 1;
  }
  if (index.firsts.empty())
    return made;
  index.window_first = index.firsts.front();
  index.highest = index.lasts.back();
  index.window_bits = window_size;
  const int64_t window_last = int64_t{index.window_first} + window_size - 1;
  for (size_t i = 0; i < index.firsts.size() && index.firsts[i] <= window_last; ++i) {
    const uint32_t from = window_offset(index, index.firsts[i]);
    const uint32_t to =
        window_offset(index, static_cast<int32_t>(std::min<int64_t>(index.lasts[i], window_last)));
    for (uint32_t bit = from; bit <= to; ++bit)
      index.window[bit / 64] |= uint64_t{1} << (bit % 64);
  }
  return made;
}

bool code_index_search(const code_index &index, int32_t code) {
  const auto after = std::upper_bound(index.firsts.begin(), index.firsts.end(), code);
  return after != index.firsts.begin() && code <= index.lasts[after - index.firsts.begin() - 1];
}
