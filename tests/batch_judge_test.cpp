// Every batch judge this build holds against the one reader of start lines: each shape of line
// at each lane, beside usual start lines that are kept and dropped and lines that are none, and
// the last lane ending where its buffer ends. A judge the CPU lacks is skipped, saying so.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "code_index.h"
#include "code_set.h"
#include "search/choose.h"
#include "search/portable_judge.h"
#include "start_code.h"

namespace {

struct judge_entry {
  const char *name;
  search_kind kind;
  size_t lanes;
  batch_verdict (*judge)(const char *base, const uint32_t *at, const uint8_t *low);
};

template <class judge> judge_entry entry(search_kind kind) {
  return {judge::name, kind, judge::lanes, judge::judge};
}

const judge_entry judges[] = {
    entry<judge_words>(search_kind::words),
#ifdef GROVIN_X86_SEARCH
    entry<judge_avx2>(search_kind::avx2),
#endif
};

void PrintTo(const judge_entry &judge, std::ostream *out) {
  *out << judge.name;
}

class each_judge : public testing::TestWithParam<judge_entry> {
protected:
  void SetUp() override {
    if (!cpu_has(GetParam().kind))
      GTEST_SKIP() << "this CPU lacks " << GetParam().name << ", so its judge is not tested";
  }
};

const std::string marker(start_marker);

// A start line as trace writers print it, which every judge must take in its batch.
std::string printed(const char *code, const char *after = " */ ts=1.5") {
  return marker + code + after;
}

// Lines of every shape the one reader tells apart, and lines that only look like them: other
// cases and lengths of digits, bytes next to the digits' ranges, each kind of byte after the
// code, signs, blanks, prefixes, near-markers and no start line at all.
const std::vector<std::string> shapes = {
    printed("000C"),
    printed("000D"),
    printed("ABCD", "\n"),
    printed("FFFF", "*/"),
    printed("0000", "+"),
    printed("abcd"),
    printed("00Ff"),
    printed("000C", "0"),
    printed("000C", "G"),
    printed("000C", "g"),
    printed("000C", ":"),
    printed("000C", "\xb0"),
    printed("000C", "/"),
    printed("000C", "@"),
    printed("000", " "),
    printed("0C"),
    printed("0000C"),
    printed("0000000C"),
    printed("-000C"),
    printed("+C"),
    printed(" 000C"),
    printed("\t\tC"),
    printed("        C"),
    printed("0x000C"),
    printed("G00C"),
    printed("00:C"),
    printed("00@C"),
    printed("00\xc3"
            "C"),
    printed("00`C"),
    printed("00/C"),
    printed(""),
    marker + "\n",
    marker + " */",
    printed("123456789"),
    "/* start TP 0X000C */",
    "/* start tp 0x000C */",
    "/* start of capture window 5 */",
    "/* TP 0x000C: 3 records */",
    "/* start TP0x000C",
    "/",
    "//",
    "/* s",
    std::string("/\0 start TP 0x000C", 19),
};

// Whether a shape is a start line as trace writers print it: four capital hex digits and a blank,
// a line end or '*' after them.
bool printed_shape(const std::string &line) {
  if (line.compare(0, marker.size(), marker) != 0 || line.size() < marker.size() + 5)
    return false;
  for (size_t i = marker.size(); i < marker.size() + 4; ++i)
    if (std::string("0123456789ABCDEF").find(line[i]) == std::string::npos)
      return false;
  return std::string(" \n*").find(line[marker.size() + 4]) != std::string::npos;
}

// Lays out the lines one after another, each after a line end, in a buffer that ends
// judge_reach bytes after the last line's first byte, or at its line end if that is later; asks
// the judge and the one reader about each line.
void expect_judged(const judge_entry &judge, const std::vector<std::string> &lines,
                   const code_index &index, const std::string &what) {
  std::string text;
  std::vector<uint32_t> at;
  for (const std::string &line : lines) {
    text += '\n';
    at.push_back(static_cast<uint32_t>(text.size()));
    text += line;
  }
  text += '\n';
  text.resize(std::max(text.size(), size_t{at.back()} + judge_reach), 'z');
  // On the heap, of just this size, so that AddressSanitizer sees a read past the end.
  const std::unique_ptr<char[]> bytes(new char[text.size()]);
  std::copy(text.begin(), text.end(), bytes.get());
  const char *end = bytes.get() + text.size();
  const batch_verdict verdict = judge.judge(bytes.get(), at.data(), index.low.data());
  uint32_t starts = 0;
  uint32_t selected = 0;
  bool all_printed = true;
  bool any_odd = false;
  for (size_t k = 0; k < lines.size(); ++k) {
    const char *line = bytes.get() + at[k];
    const std::optional<tp_answer> answer = read_start_line<search_bytes>(index, line, end, true);
    if (!answer)
      continue;
    starts |= uint32_t{1} << k;
    selected |= uint32_t{answer == tp_answer::keep} << k;
    all_printed &= printed_shape(lines[k]);
    uint32_t code = 0;
    any_odd |= !scan_four_hex(hex_pair_table(), line + marker.size(), code);
  }
  if (all_printed) {
    ASSERT_TRUE(verdict.usual) << judge.name << ", " << what << ": a batch of printed lines";
  }
  if (any_odd) {
    ASSERT_FALSE(verdict.usual) << judge.name << ", " << what << ": a line of another shape";
  }
  if (!verdict.usual)
    return;
  EXPECT_EQ(starts, verdict.starts) << judge.name << ", " << what;
  EXPECT_EQ(selected, verdict.selected & starts) << judge.name << ", " << what;
}

// Codes that the shapes hold kept and dropped, both ways round, and the highest four-digit code.
std::vector<code_index> indexes() {
  code_set some;
  for (int32_t code : {0x000C, 0xABCD, 0xFFFF, 0})
    code_set_add(some, code);
  code_set others;
  code_set_add_range(others, INT32_MIN, -1);
  code_set_add_range(others, 1, 0x000B);
  code_set_add_range(others, 0x000D, 0xABCC);
  code_set_add_range(others, 0xABCE, 0xFFFE);
  code_set_add_range(others, 0x10000, INT32_MAX);
  return {*make_code_index(some), *make_code_index(others)};
}

TEST_P(each_judge, every_shape_at_every_lane) {
  const judge_entry &judge = GetParam();
  const std::vector<std::string> fillers = {printed("000C"), printed("000D"), printed("FFFF"),
                                            "/* TP 0x000C: 3 records */", "/"};
  for (const code_index &index : indexes())
    for (const std::string &shape : shapes)
      for (const std::string &filler : fillers)
        for (size_t lane = 0; lane < judge.lanes; ++lane) {
          std::vector<std::string> lines(judge.lanes, filler);
          lines[lane] = shape;
          ASSERT_NO_FATAL_FAILURE(expect_judged(
              judge, lines, index, "\"" + shape + "\" at lane " + std::to_string(lane)));
        }
}

// Random batches: lines of every shape anywhere, printed codes kept and dropped in turn so that
// the answer changes from lane to lane, and in any order.
TEST_P(each_judge, random_batches_of_every_shape) {
  const judge_entry &judge = GetParam();
  std::mt19937 random(28);
  const std::vector<code_index> both = indexes();
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::string> lines;
    for (size_t lane = 0; lane < judge.lanes; ++lane) {
      if (random() % 4 != 0)
        lines.push_back(printed(random() % 2 == 0 ? "000C" : "000D"));
      else
        lines.push_back(shapes[random() % shapes.size()]);
    }
    ASSERT_NO_FATAL_FAILURE(
        expect_judged(judge, lines, both[round % 2], "round " + std::to_string(round)));
  }
}

INSTANTIATE_TEST_SUITE_P(judges, each_judge, testing::ValuesIn(judges),
                         [](const testing::TestParamInfo<judge_entry> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
