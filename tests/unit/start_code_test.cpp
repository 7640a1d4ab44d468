// A start line's code read with each search this build holds, against tp_selected, which reads
// it with the full scan: codes of every shape, cut short at every byte, with more input to come
// or none.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "code_set.h"
#include "filter.h"
#include "kernels/kernel_list.h"
#include "start_line/readers.h"

namespace {

using code_reader = tp_answer (*)(const code_index &, const char *, const char *, bool);

struct reader_entry {
  std::string_view name;
  bool (*cpu_runs)();
  code_reader read;
};

bool every_cpu() {
  return true;
}

// The byte loop's reader, then each kernel's.
std::vector<reader_entry> every_reader() {
  std::vector<reader_entry> readers = {{"bytes", every_cpu, read_code<search_bytes>}};
  for_each_kernel([&](auto kernel) {
    using line_search = typename decltype(kernel)::line_search;
    readers.push_back({kernel.name, kernel.cpu_runs, read_code<line_search>});
  });
  return readers;
}

// Codes in pieces, each piece with the shapes that take another path: white space before the
// code, long enough for vectors, with a line end in it or not; a sign; a prefix; zeros before
// the digits; more digits than fit; what follows.
std::string code_text(std::mt19937 &random) {
  const auto pick = [&](const std::vector<std::string> &pieces) {
    return pieces[random() % pieces.size()];
  };
  std::string text = pick({"", "", " ", "\t", " \t\v\f\r", "\n", " \n1", "\r\r"});
  if (random() % 4 == 0)
    text += std::string(random() % 140, " \t\v\f\r"[random() % 5]);
  text += pick({"", "", "", "+", "-"});
  text += pick({"", "", "", "0x", "0X", "0", "0xg"});
  if (random() % 3 == 0)
    text += std::string(random() % 140, '0');
  static const char hex[] = "0123456789abcdefABCDEF";
  const size_t digits = random() % 4 == 0 ? random() % 100 : random() % 11;
  for (size_t i = 0; i < digits; ++i)
    text += hex[random() % (sizeof hex - 1)];
  text += pick({"", " */", "g", "\n/* start", "x5", "*/\n", "\xb0"});
  return text;
}

TEST(read_code, answers_as_tp_selected_for_codes_of_every_shape) {
  const std::string marker = "/* start TP 0x";
  std::mt19937 random(15);
  std::vector<const reader_entry *> runs;
  static const std::vector<reader_entry> readers = every_reader();
  for (const reader_entry &reader : readers)
    if (reader.cpu_runs())
      runs.push_back(&reader);
    else
      std::cout << "this CPU lacks " << reader.name << ", so its reader is not tested\n";
  for (int round = 0; round < 3000; ++round) {
    const std::string line = marker + code_text(random);
    const char *text = line.data() + marker.size();
    const char *end = line.data() + line.size();
    // A set that holds just the code the full scan reads, and one that holds every other code:
    // a reader that gets the code wrong answers wrong with one of them.
    const scanned_number full = scan_number({text, static_cast<size_t>(end - text)}, radix::hex);
    code_set just;
    code_set others;
    code_set_add(just, full.value);
    if (full.value > INT32_MIN)
      code_set_add_range(others, INT32_MIN, full.value - 1);
    if (full.value < INT32_MAX)
      code_set_add_range(others, full.value + 1, INT32_MAX);
    for (const code_index &index : {*make_code_index(just), *make_code_index(others)})
      for (const char *cut = text; cut <= end; ++cut)
        for (const bool complete : {true, false}) {
          const tp_answer expected =
              tp_selected(index, {text, static_cast<size_t>(cut - text)}, complete);
          for (const reader_entry *reader : runs)
            ASSERT_EQ(static_cast<int>(expected),
                      static_cast<int>(reader->read(index, text, cut, complete)))
                << reader->name << ", line \"" << line << "\" cut at " << cut - text
                << (complete ? ", complete" : ", more to come");
        }
  }
}

} // namespace
