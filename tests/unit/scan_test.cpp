// Reading one number the way %d and %x do, including what "length" reports for a number that
// may go on past the text (the filter waits for more input then).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "scan.h"
#include "start_line/readers.h"

namespace {

struct scan_case {
  const char *text;
  radix base;
  bool found;
  int32_t value;
  size_t length;
};

const scan_case scan_cases[] = {
    {"12", radix::decimal, true, 12, 2},
    {"12abc", radix::decimal, true, 12, 2},
    {" \t\n\v\f\r7", radix::decimal, true, 7, 7},
    {"+5", radix::decimal, true, 5, 2},
    {"-5-", radix::decimal, true, -5, 2},
    {"--5", radix::decimal, false, 0, 1},
    {"-", radix::decimal, false, 0, 1},
    {"- 5", radix::decimal, false, 0, 1},
    {"", radix::decimal, false, 0, 0},
    {"  ", radix::decimal, false, 0, 2},
    {"abc", radix::decimal, false, 0, 0},
    {"F", radix::decimal, false, 0, 0},
    {"0000000000000000000012", radix::decimal, true, 12, 22},
    {"2147483647", radix::decimal, true, INT32_MAX, 10},
    {"2147483648", radix::decimal, true, INT32_MAX, 10},
    {"-2147483648", radix::decimal, true, INT32_MIN, 11},
    {"-2147483649", radix::decimal, true, INT32_MIN, 11},
    {"99999999999999999999999999", radix::decimal, true, INT32_MAX, 26},
    {"-99999999999999999999999999", radix::decimal, true, INT32_MIN, 27},
    {"0C", radix::hex, true, 12, 2},
    {"0c*/", radix::hex, true, 12, 2},
    {"ffffffff", radix::hex, true, -1, 8},
    {"-1", radix::hex, true, -1, 2},
    {"-ffffffff", radix::hex, true, 1, 9},
    {"80000000", radix::hex, true, INT32_MIN, 8},
    {"100000000", radix::hex, true, -1, 9},
    {"-100000000", radix::hex, true, -1, 10},
    {"00000000000000000000001", radix::hex, true, 1, 23},
    {"fffffffffffffffffffffffffffff", radix::hex, true, -1, 29},
    {"0x1f", radix::hex, true, 31, 4},
    {"-0X1f", radix::hex, true, -31, 5},
    {"0xZZ", radix::hex, false, 0, 2},
    {"0x", radix::hex, false, 0, 2},
    {"0", radix::hex, true, 0, 1},
    {"0g", radix::hex, true, 0, 1},
    {"0x1f", radix::decimal, true, 0, 1},
    {"g", radix::hex, false, 0, 0},
    // Nine bytes or more: plain digits take a shorter path, which must agree.
    {"0C */ tail", radix::hex, true, 12, 2},
    {"12345678 tail", radix::hex, true, 0x12345678, 8},
    {"ffffffff0 tail", radix::hex, true, -1, 9},
    {"000000000c tail", radix::hex, true, 12, 10},
    {"0x1f tail and more", radix::hex, true, 31, 4},
    {"0Xq tail and more", radix::hex, false, 0, 2},
    {"-c tail and more", radix::hex, true, -12, 2},
    {"c\ntail and more", radix::hex, true, 12, 1},
    {"12345678", radix::hex, true, 0x12345678, 8},
};

TEST(scan_number, reads_like_scanf) {
  for (const scan_case &c : scan_cases) {
    const scanned_number got = scan_number(c.text, c.base);
    SCOPED_TRACE(std::string("text \"") + c.text +
                 (c.base == radix::hex ? "\" hex" : "\" decimal"));
    EXPECT_EQ(c.found, got.found);
    if (c.found) {
      EXPECT_EQ(c.value, got.value);
    }
    EXPECT_EQ(c.length, got.length);
  }
}

// Every byte value in every place of a word, beside bytes one bit away from digits: a byte is
// marked a digit exactly when the scan's table says so, whatever its neighbours are.
TEST(hex_digit_bytes, marks_exactly_the_digits) {
  for (const unsigned char background : {0x00, 0x2f, 0x3a, 0x40, 0x47, 0x60, 0x67, 0x80, 0xff})
    for (int place = 0; place < 8; ++place)
      for (int value = 0; value < 256; ++value) {
        uint64_t word = uint64_t{0x0101010101010101} * background;
        word &= ~(uint64_t{0xff} << 8 * place);
        word |= uint64_t(value) << 8 * place;
        uint64_t expected = 0;
        for (int i = 0; i < 8; ++i)
          if (scan_classes.digit[1][(word >> 8 * i) & 0xff] >= 0)
            expected |= uint64_t{0x80} << 8 * i;
        ASSERT_EQ(expected, hex_digit_bytes(word)) << "value " << value << " at " << place;
      }
}

// Random ten bytes, rich in digits and in the bytes next to them ('/', ':', '@', 'G', '`', 'g',
// and the same with the high bit set), a sign in front of some: the two shortcuts answer for
// exactly the codes of a sign or none and one digit or more with no 0x prefix, but for zeros
// before more than eight digits, and then with the full scan's value. The bytes lie in a buffer
// of just ten, so a read past them is caught under AddressSanitizer.
TEST(read_short_code, answers_for_every_plain_code_and_only_for_those) {
  static const char hex[] = "0123456789abcdefABCDEF";
  static const char others[] = "/:@G`gxX -+\xb0\xb9\xc1\xe6\xaf\n";
  std::mt19937 random(9);
  for (int round = 0; round < 300000; ++round) {
    std::string text;
    if (random() % 3 == 0)
      text += "-+"[random() % 2];
    const size_t sign = text.size();
    const size_t digits_at_most = random() % 12;
    while (text.size() < 10)
      text += text.size() - sign < digits_at_most ? hex[random() % (sizeof hex - 1)]
                                                  : others[random() % (sizeof others - 1)];
    const std::vector<char> bytes(text.begin(), text.end());
    const size_t plain = std::min(text.find_first_not_of(hex, sign), text.size()) - sign;
    const bool prefix = plain == 1 && text[sign] == '0' && (text[sign + 1] | 0x20) == 'x';
    const bool zeros_before_many = plain >= 9 && text[sign] == '0';
    const bool usual = plain >= 1 && !prefix && !zeros_before_many;
    const std::optional<uint32_t> read =
        sign == 0 ? read_short_code(bytes.data()) : read_signed_code(bytes.data());
    const std::optional<uint32_t> other =
        sign == 0 ? read_signed_code(bytes.data()) : read_short_code(bytes.data());
    ASSERT_EQ(usual, read.has_value()) << text;
    ASSERT_FALSE(other) << text;
    if (usual) {
      ASSERT_EQ(scan_number(text, radix::hex).value, static_cast<int32_t>(*read)) << text;
    }
  }
}

// Random 17 bytes in the shapes of a hand-edited line: blanks, a line end, a sign, a prefix,
// zeros and digits. The edited reader answers as the full scan does, and leaves to the full
// reader only eight blanks or more, a code that starts past the ninth byte, and zeros before
// more than eight digits. Where the test by the first two bytes says there is no code, there is
// none. The bytes lie in a buffer of just 17, so a read past them is caught under
// AddressSanitizer.
TEST(read_edited_code, answers_as_the_full_scan_and_leaves_only_the_long_shapes) {
  static const char hex[] = "0123456789abcdefABCDEF";
  static const char blanks[] = " \t\v\f\r";
  static const char others[] = " -+\t\nxX/:g*\xb0";
  std::mt19937 random(17);
  int no_code_told = 0;
  for (int round = 0; round < 300000; ++round) {
    std::string text;
    for (size_t n = random() % 4 == 0 ? random() % 10 : random() % 3; n > 0; --n)
      text += blanks[random() % (sizeof blanks - 1)];
    if (random() % 8 == 0)
      text += '\n';
    if (random() % 3 == 0)
      text += "-+"[random() % 2];
    if (random() % 3 == 0)
      text += random() % 2 == 0 ? "0x" : "0X";
    text.append(random() % 4 == 0 ? random() % 4 : 0, '0');
    for (size_t digits = random() % 12; digits > 0; --digits)
      text += hex[random() % (sizeof hex - 1)];
    while (text.size() < 17)
      text += others[random() % (sizeof others - 1)];
    text.resize(17);
    const std::vector<char> bytes(text.begin(), text.end());

    size_t place = 0;
    while (place < 8 && std::strchr(blanks, text[place]) != nullptr)
      ++place;
    if (place < 8 && (text[place] == '-' || text[place] == '+'))
      ++place;
    if (text[place] == '0' && (text[place + 1] | 0x20) == 'x')
      place += 2;
    const size_t digits =
        place <= 8 ? std::min(text.find_first_not_of(hex, place), text.size()) - place : 0;
    const bool left =
        std::strspn(text.c_str(), blanks) >= 8 || place > 8 || (digits >= 9 && text[place] == '0');

    const scanned_number full = scan_number(text, radix::hex);
    const bool found = full.found && text.find('\n') >= full.spaces;
    if (opens_no_code(bytes.data())) {
      ASSERT_FALSE(found) << text;
      ++no_code_told;
    }
    const edited_code edited = read_edited_code(bytes.data());
    if (left) {
      ASSERT_EQ(code_read::left, edited.read) << text;
    } else if (!found) {
      ASSERT_EQ(code_read::none, edited.read) << text;
    } else {
      ASSERT_EQ(code_read::value, edited.read) << text;
      ASSERT_EQ(full.value, edited.value) << text;
    }
  }
  EXPECT_GT(no_code_told, 10000);
}

// Random five bytes: the four-digit shortcut answers for exactly the codes of four plain
// digits followed by a byte that is no digit, and then with the full scan's value.
TEST(scan_four_hex, answers_for_four_plain_digits_and_only_for_those) {
  static const char hex[] = "0123456789abcdefABCDEF";
  static const char others[] = "/:@G`gxX -+\xb0\xb9\xc1\xe6\xaf\n";
  std::mt19937 random(4);
  for (int round = 0; round < 200000; ++round) {
    std::string text(5, ' ');
    for (char &c : text)
      c = random() % 3 != 0 ? hex[random() % (sizeof hex - 1)]
                            : others[random() % (sizeof others - 1)];
    const bool four = text.find_first_not_of(hex) == 4;
    const four_hex read = scan_four_hex(hex_pair_table(), text.data());
    ASSERT_EQ(four, read.found) << text;
    if (four) {
      ASSERT_EQ(scan_number(text, radix::hex).value, static_cast<int32_t>(read.code)) << text;
    }
  }
}

TEST(scan_number, nul_ends_a_number_like_any_other_byte) {
  using namespace std::string_view_literals;
  const scanned_number got = scan_number("0C\0"
                                         "1"sv,
                                         radix::hex);
  EXPECT_TRUE(got.found);
  EXPECT_EQ(12, got.value);
  EXPECT_EQ(2u, got.length);
}

} // namespace
