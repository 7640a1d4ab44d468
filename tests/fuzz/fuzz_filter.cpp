// Fuzzes the streaming filter: any bytes as the trace, a few fixed selections, read in reads of
// two sizes, mapped in windows of one to three pages, and mapped and read in turn, with each search
// this CPU runs, checked against the line-by-line reference.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "code_set.h"
#include "filter.h"
#include "reference.h"

namespace {

std::vector<code_set> selections() {
  std::vector<code_set> sets(4);
  code_set_add(sets[0], 12);
  code_set_add(sets[1], 0);
  code_set_add(sets[1], -1);
  code_set_add(sets[1], INT32_MIN);
  code_set_add_range(sets[2], 1, 255);
  code_set_add_range(sets[3], INT32_MIN, INT32_MAX);
  return sets;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The filter reads a code from the first 64 KiB of its line; the reference reads all of it.
  if (size > 60000)
    return 0;
  static const std::vector<code_set> sets = selections();
  static const size_t page = page_size();
  const std::string input(reinterpret_cast<const char *>(data), size);
  static const std::vector<std::string_view> kernels = usable_kernels();
  // Mapped and read in turn, switching at points taken from the input's own bytes.
  std::vector<off_t> switches;
  for (size_t i = 0; i + 1 < size && switches.size() < 6; i += 1 + data[i] % 97)
    switches.push_back(static_cast<off_t>(i + data[i + 1] % 13));
  std::sort(switches.begin(), switches.end());
  for (const code_set &set : sets) {
    const std::string expected = reference_filter(input, set);
    for (const std::string_view kernel : kernels) {
      for (size_t read_size : {size_t{1} + size % 61, default_read_size})
        if (run_filter(input, set, read_size, kernel) != expected)
          std::abort();
      if (run_filter_mapped(input, set, page * (1 + size % 3), kernel) != expected)
        std::abort();
      if (run_filter_switching(input, set, page, 1 + size % 29, switches, kernel) != expected)
        std::abort();
    }
  }
  return 0;
}
