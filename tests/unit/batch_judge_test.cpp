// Every batch judge this build holds against read_start_line: each shape of line
// at each lane, beside usual start lines that are kept and dropped and lines that are none, and
// the last lane ending where its buffer ends. A judge the CPU lacks is skipped, saying so.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "code_index.h"
#include "code_set.h"
#include "kernels/kernel_list.h"
#include "start_line/readers.h"

namespace {

struct judge_entry {
  std::string_view name;
  bool (*cpu_runs)();
  size_t lanes;
  batch_verdict (*judge)(const char *base, const uint32_t *offsets, size_t count,
                         const code_index &index);
  bool every_code; // takes every usual code, not only four capitals
};

// Each judge of the kernel table once, named after the last kernel that takes it.
std::vector<judge_entry> every_judge() {
  std::vector<judge_entry> judges;
  for_each_kernel([&](auto kernel) {
    using judge = typename decltype(kernel)::judge;
    judges.push_back({kernel.name, kernel.cpu_runs, judge::lanes, judge::judge, true});
  });
  std::vector<judge_entry> once;
  for (size_t k = 0; k < judges.size(); ++k) {
    bool later = false;
    for (size_t j = k + 1; j < judges.size(); ++j)
      later |= judges[j].judge == judges[k].judge;
    if (!later)
      once.push_back(judges[k]);
  }
  return once;
}

void PrintTo(const judge_entry &judge, std::ostream *out) {
  *out << judge.name;
}

class each_judge : public testing::TestWithParam<judge_entry> {
protected:
  void SetUp() override {
    if (!GetParam().cpu_runs())
      GTEST_SKIP() << "this CPU lacks " << GetParam().name << ", so its judge is not tested";
  }
};

const std::string marker(start_marker);

// A start line as trace writers print it, which every judge must take in its batch.
std::string printed(const std::string &code, const std::string &after = " */ ts=1.5") {
  return marker + code + after;
}

// Lines of every shape read_start_line tells apart, and lines that only look like them: other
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
    printed("023456789"),
    printed("000000000C"),
    printed("0X000C"),
    printed("0x"),
    printed("0"),
    printed("0", "x"),
    printed("00", "x1"),
    printed("F0000000"),
    printed("FFFFFFFF"),
    printed("7fff0000", "\r\n"),
    printed("10e89", std::string("\0", 1)),
    printed("10E8A"),
    marker + "\r\n",
    marker + std::string("\0", 1),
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

bool is_hex_digit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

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

// Whether a line, with the bytes after it, is a start line of a usual code: 1 to 8 hex digits of
// either case and a byte that is no digit, and no 0x prefix; or the marker alone.
bool usual_code(const std::string &line) {
  if (line.compare(0, marker.size(), marker) != 0)
    return false;
  const std::string text = line.substr(marker.size());
  if (!text.empty() && text[0] == '\n')
    return true;
  size_t digits = 0;
  while (digits < text.size() && is_hex_digit(text[digits]))
    ++digits;
  const bool prefix = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  return digits >= 1 && digits <= 8 && digits < text.size() && !prefix;
}

// The first `used` lines one after another, each after a line end, in a buffer that ends
// judge_reach bytes after the last line's first byte, or at its line end if that is later; the
// offsets of the lines past `used` are copies of the last, as the loop gives them. On the heap, of
// just this size, so that AddressSanitizer sees a read past the end.
struct laid_out_lines {
  laid_out_lines(const std::vector<std::string> &lines, size_t used) {
    std::string text;
    for (size_t k = 0; k < used; ++k) {
      text += '\n';
      offsets.push_back(static_cast<uint32_t>(text.size()));
      text += lines[k];
    }
    offsets.resize(lines.size(), offsets.back());
    text += '\n';
    text.resize(std::max(text.size(), size_t{offsets.back()} + judge_reach), 'z');
    bytes.reset(new char[text.size()]);
    std::copy(text.begin(), text.end(), bytes.get());
    end = bytes.get() + text.size();
  }

  std::unique_ptr<char[]> bytes;
  std::vector<uint32_t> offsets;
  const char *end = nullptr;
};

// Lays out the lines (laid_out_lines) and asks the judge about the first `used` lines, the rest
// copies of the last of them as the loop gives them, and read_start_line about each of those. Each
// lane the judge does not call odd must have the reader's answer; a usual code the judge takes must
// not be odd, and any other shape must.
void expect_judged(const judge_entry &judge, const std::vector<std::string> &lines,
                   const code_index &index, const std::string &what, size_t used = 0) {
  used = used == 0 ? lines.size() : used;
  const laid_out_lines laid(lines, used);
  const std::unique_ptr<char[]> &bytes = laid.bytes;
  const std::vector<uint32_t> &offsets = laid.offsets;
  const char *end = laid.end;
  const batch_verdict verdict = judge.judge(bytes.get(), offsets.data(), used, index);
  for (size_t k = 0; k < used; ++k) {
    const char *line = bytes.get() + offsets[k];
    const std::optional<tp_answer> answer = read_start_line<search_bytes>(index, line, end, true);
    const std::string shape = lines[k] + '\n';
    const bool odd = (verdict.odd >> k) & 1;
    const std::string where = std::string(judge.name) + ", " + what + ", lane " +
                              std::to_string(k) + ": \"" + lines[k] + "\"";
    if (judge.every_code ? usual_code(shape) : printed_shape(shape)) {
      ASSERT_FALSE(odd) << where << " is usual";
    }
    if (answer &&
        (judge.every_code ? !usual_code(shape)
                          : !scan_four_hex(hex_pair_table(), line + marker.size()).found)) {
      ASSERT_TRUE(odd) << where << " is odd";
    }
    if (odd)
      continue;
    EXPECT_EQ(answer.has_value(), bool((verdict.starts >> k) & 1)) << where;
    if (answer) {
      EXPECT_EQ(answer == tp_answer::keep, bool((verdict.selected >> k) & 1)) << where;
    }
  }
}

// Codes that the shapes hold kept and dropped, both ways round, and the highest four-digit code.
std::vector<code_index> indexes() {
  code_set some;
  for (int32_t code : {0x000C, 0xABCD, 0xFFFF, 0, 0x10E89, -0x10000000})
    code_set_add(some, code);
  // Larger codes in the bitmap and in the ranges past it.
  code_set high;
  for (int32_t code : {0x10E89, 0x10E8A, 0x7FFF0000, INT32_MAX})
    code_set_add(high, code);
  code_set others;
  code_set_add_range(others, INT32_MIN, -1);
  code_set_add_range(others, 1, 0x000B);
  code_set_add_range(others, 0x000D, 0xABCC);
  code_set_add_range(others, 0xABCE, 0xFFFE);
  code_set_add_range(others, 0x10000, INT32_MAX);
  return {*make_code_index(some), *make_code_index(others), *make_code_index(high)};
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

// Every usual code as a trace writer may print it: each length of 1 to 8 digits, leading zeros
// or none, each case and mixed case, and each kind of byte after it.
std::vector<std::string> usual_codes() {
  std::vector<std::string> lines;
  const std::vector<std::string> endings = {" */", "*/", "\n",  "zz", "\r\n", std::string("\0", 1),
                                            "g",   ":",  "\xb0"};
  for (size_t length = 1; length <= 8; ++length)
    for (const std::string digits :
         {"0000000C", "0000ABCD", "10E89ABC", "FFFFFFFF", "7FFF0000", "F0000000", "0010E89A"}) {
      const std::string upper = digits.substr(8 - length);
      std::string lower = upper;
      std::string mixed = upper;
      for (size_t i = 0; i < length; ++i) {
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(upper[i])));
        if (i % 2 == 1)
          mixed[i] = lower[i];
      }
      for (const std::string &code : {upper, lower, mixed})
        for (const std::string &after : endings)
          lines.push_back(printed(code, after));
    }
  return lines;
}

TEST_P(each_judge, every_usual_code_at_every_lane) {
  const judge_entry &judge = GetParam();
  const std::vector<std::string> fillers = {printed("000C"), "/* TP 0x000C: 3 records */"};
  for (const code_index &index : indexes())
    for (const std::string &shape : usual_codes())
      for (const std::string &filler : fillers)
        for (size_t lane = 0; lane < judge.lanes; ++lane) {
          std::vector<std::string> lines(judge.lanes, filler);
          lines[lane] = shape;
          ASSERT_NO_FATAL_FAILURE(expect_judged(
              judge, lines, index, "\"" + shape + "\" at lane " + std::to_string(lane)));
        }
}

// Every byte value in each place of a usual code and right after it, and before it: a byte next
// to the digits' ranges, a control byte or one past 0x7f read as a digit, or a digit missed,
// changes the answer. Each at a lane that moves with the byte, beside kept and dropped lines.
TEST_P(each_judge, every_byte_in_every_place_of_a_code) {
  const judge_entry &judge = GetParam();
  const std::vector<code_index> all = indexes();
  for (size_t place = 0; place <= 5; ++place)
    for (int byte = 0; byte < 256; ++byte) {
      std::string code = "0ABC */";
      if (place < 5)
        code[place] = static_cast<char>(byte);
      else
        code.insert(0, 1, static_cast<char>(byte));
      std::vector<std::string> lines;
      for (size_t lane = 0; lane < judge.lanes; ++lane)
        lines.push_back(printed(lane % 2 == 0 ? "000C" : "000D"));
      lines[static_cast<size_t>(byte) % judge.lanes] = marker + code;
      for (const code_index &index : all)
        ASSERT_NO_FATAL_FAILURE(
            expect_judged(judge, lines, index,
                          "byte " + std::to_string(byte) + " at place " + std::to_string(place)));
    }
}

// Codes of more than four digits in the bitmap, every third one selected from the lowest on:
// each of the 70 after the lowest and the 70 around the bitmap's last bit, and those just below
// and past it, at every lane, so that a bit looked up one off, a word one off or a clamp one
// past the bitmap changes an answer.
TEST_P(each_judge, every_bit_at_both_ends_of_the_bitmap) {
  const judge_entry &judge = GetParam();
  constexpr int32_t lowest = 0x12340;
  code_set set;
  for (int32_t code = lowest; code < lowest + 65536 + 70; code += 3)
    code_set_add(set, code);
  code_set_add(set, lowest + 65536); // the first code past the bitmap
  const std::unique_ptr<code_index> index = make_code_index(set);
  std::vector<int32_t> codes;
  for (int32_t code = lowest - 3; code < lowest + 70; ++code)
    codes.push_back(code);
  for (int32_t code = lowest + 65536 - 70; code < lowest + 65536 + 70; ++code)
    codes.push_back(code);
  char hex[16];
  for (size_t k = 0; k < codes.size(); ++k) {
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(codes[k]));
    std::vector<std::string> lines(judge.lanes, printed("000C"));
    lines[k % judge.lanes] = printed(hex);
    ASSERT_NO_FATAL_FAILURE(expect_judged(judge, lines, *index, std::string("code ") + hex));
  }
}

// A last batch of fewer lines than lanes, the rest copies of its last line: the lanes in use
// are judged as in a full batch.
TEST_P(each_judge, batches_of_fewer_lines) {
  const judge_entry &judge = GetParam();
  const std::vector<code_index> both = indexes();
  for (size_t used = 1; used < judge.lanes; ++used)
    for (const std::string &shape : shapes) {
      std::vector<std::string> lines(judge.lanes, printed("abcd"));
      lines[used - 1] = shape;
      for (const code_index &index : both)
        ASSERT_NO_FATAL_FAILURE(expect_judged(
            judge, lines, index, std::to_string(used) + " lines, \"" + shape + "\" last", used));
    }
}

// Random batches: lines of every shape and usual codes anywhere, printed codes kept and dropped in
// turn so that the answer changes from lane to lane, and in any order.
TEST_P(each_judge, random_batches_of_every_shape) {
  const judge_entry &judge = GetParam();
  std::mt19937 random(28);
  const std::vector<code_index> all = indexes();
  const std::vector<std::string> codes = usual_codes();
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::string> lines;
    for (size_t lane = 0; lane < judge.lanes; ++lane) {
      const auto pick = random() % 8;
      if (pick == 0)
        lines.push_back(shapes[random() % shapes.size()]);
      else if (pick == 1)
        lines.push_back(codes[random() % codes.size()]);
      else
        lines.push_back(printed(random() % 2 == 0 ? "000C" : "000D"));
    }
    ASSERT_NO_FATAL_FAILURE(expect_judged(judge, lines,
                                          all[static_cast<size_t>(round) % all.size()],
                                          "round " + std::to_string(round)));
  }
}

// The judges of one printed format: for each count of digits, whether a batch holds the format,
// and if it does, each lane's answer.
struct printed_entry {
  std::string_view name;
  bool (*cpu_runs)();
  size_t lanes;
  uint32_t (*judge[8])(const char *base, const uint32_t *offsets, size_t lines,
                       const code_index &index, uint32_t &selected);
};

template <class judge>
printed_entry printed_judge_entry(std::string_view name, bool (*cpu_runs)()) {
  return {name,
          cpu_runs,
          judge::lanes,
          {judge::template judge<1>, judge::template judge<2>, judge::template judge<3>,
           judge::template judge<4>, judge::template judge<5>, judge::template judge<6>,
           judge::template judge<7>, judge::template judge<8>}};
}

// The kernels of the table that have a judge of a printed format.
std::vector<printed_entry> every_printed_judge() {
  std::vector<printed_entry> judges;
  for_each_kernel([&](auto kernel) {
    using printed = typename decltype(kernel)::printed_judge;
    if constexpr (printed::exists)
      judges.push_back(printed_judge_entry<printed>(kernel.name, kernel.cpu_runs));
  });
  return judges;
}

// Whether a line holds the printed format of `digits` digits: the marker, exactly that many hex
// digits of either case, and then a byte that is no digit and no x.
bool holds_format(const std::string &line, size_t digits) {
  if (line.compare(0, marker.size(), marker) != 0 || line.size() <= marker.size() + digits)
    return false;
  for (size_t i = 0; i < digits; ++i)
    if (!is_hex_digit(line[marker.size() + i]))
      return false;
  const char after = line[marker.size() + digits];
  return !is_hex_digit(after) && after != 'x' && after != 'X';
}

// Lays out the lines as expect_judged does and asks the printed judge of `digits` digits: it
// must take the batch exactly when every line in use holds the format, and then give each lane
// the one reader's answer.
void expect_printed(const printed_entry &judge, size_t digits,
                    const std::vector<std::string> &lines, const code_index &index,
                    const std::string &what, size_t used = 0) {
  used = used == 0 ? lines.size() : used;
  const laid_out_lines laid(lines, used);
  const std::unique_ptr<char[]> &bytes = laid.bytes;
  const std::vector<uint32_t> &offsets = laid.offsets;
  const char *end = laid.end;
  uint32_t selected = 0;
  const uint32_t starts =
      judge.judge[digits - 1](bytes.get(), offsets.data(), used, index, selected);
  bool all_hold = true;
  for (size_t k = 0; k < used; ++k)
    all_hold = all_hold && holds_format(lines[k] + '\n', digits);
  const std::string where =
      std::string(judge.name) + ", " + std::to_string(digits) + " digits, " + what;
  ASSERT_EQ(all_hold, starts != 0) << where;
  if (starts == 0)
    return;
  EXPECT_EQ(0u, ~starts & ((1u << used) - 1)) << where;
  for (size_t k = 0; k < used; ++k) {
    const std::optional<tp_answer> answer =
        read_start_line<search_bytes>(index, bytes.get() + offsets[k], end, true);
    ASSERT_TRUE(answer.has_value()) << where << ", lane " << k;
    EXPECT_EQ(answer == tp_answer::keep, bool((selected >> k) & 1))
        << where << ", lane " << k << ": \"" << lines[k] << "\"";
  }
}

void PrintTo(const printed_entry &judge, std::ostream *out) {
  *out << judge.name;
}

class each_printed_judge : public testing::TestWithParam<printed_entry> {
protected:
  void SetUp() override {
    if (!GetParam().cpu_runs())
      GTEST_SKIP() << "this CPU lacks " << GetParam().name << ", so its judge is not tested";
  }
};

// Codes of `digits` digits in the printed format: kept and dropped by the indexes, upper, lower
// and mixed case, each kind of byte after them.
std::vector<std::string> printed_codes(size_t digits) {
  std::vector<std::string> lines;
  for (const std::string &line : usual_codes())
    if (holds_format(line, digits))
      lines.push_back(line);
  return lines;
}

// Batches wholly in the format, of each count of digits, the lines in any order: every one is
// taken, with the reader's answers.
TEST_P(each_printed_judge, takes_every_batch_of_its_format) {
  const printed_entry &judge = GetParam();
  std::mt19937 random(40);
  for (size_t digits = 1; digits <= 8; ++digits) {
    const std::vector<std::string> codes = printed_codes(digits);
    ASSERT_FALSE(codes.empty());
    for (const code_index &index : indexes())
      for (int round = 0; round < 300; ++round) {
        std::vector<std::string> lines;
        for (size_t lane = 0; lane < judge.lanes; ++lane)
          lines.push_back(codes[random() % codes.size()]);
        const size_t used = 1 + random() % judge.lanes;
        ASSERT_NO_FATAL_FAILURE(
            expect_printed(judge, digits, lines, index, "round " + std::to_string(round), used));
      }
  }
}

// One line of every shape, usual or not, at each lane of a batch otherwise in the format: a line
// that breaks the format, in any lane, has the batch turned away.
TEST_P(each_printed_judge, turns_away_a_batch_with_a_line_that_breaks_the_format) {
  const printed_entry &judge = GetParam();
  std::vector<std::string> others = shapes;
  for (const std::string &line : usual_codes())
    others.push_back(line);
  // An x right after the digits, or in place of one: after a lone 0 it makes a prefix, so the
  // format never has one.
  for (size_t length = 1; length <= 8; ++length) {
    const std::string code = std::string("0000000C").substr(8 - length);
    for (const char *after : {"x", "X", "x5\n", "X5\n"})
      others.push_back(printed(code, after));
    for (size_t place = 0; place < length; ++place)
      for (const char x : {'x', 'X'}) {
        std::string broken = code;
        broken[place] = x;
        others.push_back(printed(broken, "\n"));
      }
  }
  const std::vector<code_index> all = indexes();
  for (size_t digits = 1; digits <= 8; ++digits) {
    const std::string filler = printed_codes(digits).front();
    for (const std::string &shape : others)
      for (size_t lane = 0; lane < judge.lanes; ++lane) {
        std::vector<std::string> lines(judge.lanes, filler);
        lines[lane] = shape;
        ASSERT_NO_FATAL_FAILURE(
            expect_printed(judge, digits, lines, all[lane % all.size()],
                           "\"" + shape + "\" at lane " + std::to_string(lane)));
      }
  }
}

// Every byte value in each place of a code of each count of digits, right after it and one past
// that: a byte next to the digits' ranges, or an x after the code, read as a digit or missed as
// one, takes a batch that breaks the format or turns away one that holds it. Each at a lane
// that moves with the byte.
TEST_P(each_printed_judge, every_byte_in_every_place_of_a_code) {
  const printed_entry &judge = GetParam();
  const std::vector<code_index> all = indexes();
  for (size_t digits = 1; digits <= 8; ++digits) {
    const std::string filler = printed_codes(digits).front();
    for (size_t place = 0; place <= digits + 1; ++place)
      for (int byte = 0; byte < 256; ++byte) {
        std::string code = std::string("0ABC1234").substr(0, digits) + " */ ts=1";
        code[place] = static_cast<char>(byte);
        std::vector<std::string> lines(judge.lanes, filler);
        lines[static_cast<size_t>(byte) % judge.lanes] = marker + code;
        ASSERT_NO_FATAL_FAILURE(
            expect_printed(judge, digits, lines, all[static_cast<size_t>(byte) % all.size()],
                           "byte " + std::to_string(byte) + " at place " + std::to_string(place)));
      }
  }
}

// A build with no judge of a printed format (a portable one, say) has no case here.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(each_printed_judge);
INSTANTIATE_TEST_SUITE_P(printed_judges, each_printed_judge,
                         testing::ValuesIn(every_printed_judge()),
                         [](const testing::TestParamInfo<printed_entry> &info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(judges, each_judge, testing::ValuesIn(every_judge()),
                         [](const testing::TestParamInfo<judge_entry> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
