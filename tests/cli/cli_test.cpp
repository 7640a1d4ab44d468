// End-to-end cases: each row runs the built program with its parameters and standard input and
// checks standard output, standard error and the exit status together. Every row runs twice, with
// standard input from a regular file and from a pipe.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "run_grovin.h"

using namespace std::string_literals;

namespace {

// Expected on standard output, after the banner, when the program gets no parameter at all;
// standard error stays empty and the status is 1. The text is compared whole, so a change of one
// character in the program's usage text has to be made here too.
const std::string usage = "Required parameters are the minor codes of interest.\n"
                          "Each code is entered in decimal, or optionally in hex.\n"
                          "An x anywhere in a parameter means that parameter is hex.\n"
                          "You may enter as many codes as you want.\n"
                          "You may enter a range of codes by using smaller-larger syntax.\n"
                          "Redirect STDIN and STDOUT to use files.\n";
// Expected on standard error wherever the parameters leave no code to look for, and in this table
// it goes with status 26. Messages about single tokens that cannot be read are expected on
// standard output instead, so such a row may fill both strings: "abc" gives "Unable to scan abc"
// on the one and this line on the other.
const std::string no_codes = "no minor codes specified.\n";

// One block per code, each a start line and one body line naming the code.
std::string blocks(const std::vector<std::string> &codes) {
  std::string text;
  for (const std::string &code : codes)
    text += "/* start TP 0x" + code + " */\nbody " + code + "\n";
  return text;
}

// A block whose start line holds `blanks` blanks before its code, 12, and one body line.
std::string padded_block(size_t blanks) {
  // The marker is 14 bytes long, so the digit is byte 14 + blanks + 1 of its line. With 65521
  // blanks it is byte 65536, the last of the first 64 KiB, and the block is kept for code 12; with
  // 65522 it is byte 65537, no code is read, and the block is dropped.
  return "/* start TP 0x" + std::string(blanks, ' ') + "c\nbody\n";
}

// Two lines that come before any start line. A run that filters must copy them whatever codes are
// selected, as the row for code 99 checks. Rows that end with status 26 give them as input as
// well, and leave them out of the expected output: such a run copies nothing of its input.
const std::string header = "Probex capture\nhost: bench\n";

// One run and all that it must end with. The rows of the table are filled by position, so a member
// moved or added in the middle shifts the values of every row; `out` and `err` are both strings,
// and swapping them would still compile.
struct cli_case {
  // Becomes part of the test's name, so it must be unique in the table and hold only ASCII
  // letters, digits and underscores, which is what GoogleTest takes in the name of a parameterized
  // test.
  const char *name;
  // One string for each parameter, blanks and commas included. An empty list and a list of one
  // empty string are different runs: the first shows the usage and ends with status 1, the second
  // finds no codes and ends with status 26.
  std::vector<std::string> args;
  // May hold NUL bytes, but only if the literal has the `s` suffix, which keeps its full length. A
  // plain literal turned into a std::string stops at its first NUL, so the row would quietly test
  // a shorter input.
  std::string input;
  // Messages about unreadable parameters belong here too, ahead of the filtered trace. Parameters
  // are read from the last to the first, and the messages follow that order: "1x", "abc", "q5"
  // report q5 before abc.
  std::string out; // what follows the banner on standard output
  // The whole of standard error; an empty string means that nothing may be written there.
  std::string err;
  // 0 when at least one code was selected, even if other parts of the parameters could not be read
  // ("12abc" still selects 12); 1 for the usage; 26 when no code is left, which an empty range
  // such as "10-5" brings about without any message of its own on standard output.
  int status;
};

// Parameters are decimal unless their token holds an x, while codes in the trace are hex. In
// typical_run, "12,20-22" selects 0C and 14 to 16 and "x30" selects 30, so the blocks 000B, 0017
// and 0031 go. Codes are signed 32-bit numbers: -3 is FFFFFFFD in a trace, and "x0-ffffffff" runs
// from 0 down to -1 and is empty. The rows copy `usage`, `no_codes` and `header` while the program
// starts up, so those must stay defined above this table: objects of one file are initialized in
// the order of their definitions.
const std::vector<cli_case> cases = {
    // The run itself
    {"no_parameter_shows_usage", {}, header, usage, "", 1},
    {"empty_input", {"12"}, "", "", "", 0},
    {"typical_run",
     {"12,20-22", "x30"},
     header + blocks({"000B", "000C", "0014", "0015", "0016", "0017", "0030", "0031"}),
     header + blocks({"000C", "0014", "0015", "0016", "0030"}),
     "",
     0},
    {"no_start_line_copies_everything", {"12"}, header + "more\n", header + "more\n", "", 0},
    {"header_kept_even_when_no_block_is", {"99"}, header + blocks({"000C"}), header, "", 0},
    {"same_code_twice_both_kept",
     {"12"},
     blocks({"000C", "000D", "000C"}),
     blocks({"000C", "000C"}),
     "",
     0},
    {"same_code_twice_both_dropped",
     {"13"},
     blocks({"000C", "000D", "000C"}),
     blocks({"000D"}),
     "",
     0},
    {"decimal_and_hex_parameters",
     {"12", "0x0D"},
     blocks({"0B", "0C", "000D", "0E"}),
     blocks({"0C", "000D"}),
     "",
     0},
    {"text_after_the_code_is_ignored",
     {"12"},
     "/* start TP 0x0Cjunk\nx\n/* start TP 0x0D0C\ny\n",
     "/* start TP 0x0Cjunk\nx\n",
     "",
     0},

    // What opens a block
    {"marker_after_a_blank_is_plain_text",
     {"12"},
     " /* start TP 0x0D\n" + blocks({"0D"}),
     " /* start TP 0x0D\n",
     "",
     0},
    {"marker_in_capitals_is_plain_text",
     {"12"},
     blocks({"0C"}) + "/* START TP 0x0D\nz\n",
     blocks({"0C"}) + "/* START TP 0x0D\nz\n",
     "",
     0},
    {"marker_with_capital_x_is_plain_text",
     {"12"},
     blocks({"0C"}) + "/* start TP 0X0D\nz\n",
     blocks({"0C"}) + "/* start TP 0X0D\nz\n",
     "",
     0},
    {"marker_inside_a_line_is_plain_text",
     {"12"},
     blocks({"0C"}) + "see /* start TP 0x0D\n" + std::string(600, 'a') + "/* start TP 0x0D\n",
     blocks({"0C"}) + "see /* start TP 0x0D\n" + std::string(600, 'a') + "/* start TP 0x0D\n",
     "",
     0},
    {"marker_511_characters_into_a_long_line_changes_nothing",
     {"12"},
     "/* start TP 0x0C\n" + std::string(511, 'b') + "/* start TP 0x0D\nend\n",
     "/* start TP 0x0C\n" + std::string(511, 'b') + "/* start TP 0x0D\nend\n",
     "",
     0},
    {"long_line_in_a_dropped_block_is_dropped_whole",
     {"12"},
     "/* start TP 0x0D\n" + std::string(100000, 'c') + "/* start TP 0x0C\n" + blocks({"0C"}),
     blocks({"0C"}),
     "",
     0},
    {"short_partial_marker_at_end_is_plain",
     {"12"},
     blocks({"0C"}) + "/* start T",
     blocks({"0C"}) + "/* start T",
     "",
     0},
    {"marker_line_at_end_without_line_end",
     {"12"},
     blocks({"0D"}) + "/* start TP 0x0C",
     "/* start TP 0x0C",
     "",
     0},

    // Codes on start lines
    {"unreadable_codes_drop_their_blocks",
     {"0-x7FFFFFFF"},
     "/* start TP 0x *\na\n/* start TP 0xZZ\nb\n/* start TP 0x\nc\n/* start TP 0x0xZZ\nd\n"
     "/* start TP 0x- 1\ne\n/* start TP 0x",
     "",
     "",
     0},
    {"start_line_code_forms",
     {"12"},
     "/* start TP 0x  0C\na\n/* start TP 0x\t+c\nb\n/* start TP 0x0x0C\nc\n/* start TP "
     "0x00000000000C\nd\n/* start TP 0x0d\ne\n",
     "/* start TP 0x  0C\na\n/* start TP 0x\t+c\nb\n/* start TP 0x0x0C\nc\n/* start TP "
     "0x00000000000C\nd\n",
     "",
     0},
    {"code_does_not_continue_on_the_next_line", {"12"}, "/* start TP 0x \n0C\n", "", "", 0},
    // A code is read from the first 64 KiB of its line: the marker and 65521 blanks leave room
    // for one digit. A pipe brings such a line in pieces, and the filter must not hold back more
    // of it than those 64 KiB while it waits for the rest.
    {"code_in_the_last_byte_of_64_kib_is_read",
     {"12"},
     padded_block(65521) + blocks({"0D"}),
     padded_block(65521),
     "",
     0},
    {"code_a_byte_past_64_kib_is_no_code",
     {"12"},
     padded_block(65522) + blocks({"0C"}),
     blocks({"0C"}),
     "",
     0},
    {"code_after_about_64_kib_of_blanks_is_no_code",
     {"12"},
     padded_block(65530) + padded_block(65536) + padded_block(65542) + blocks({"0C"}),
     blocks({"0C"}),
     "",
     0},
    {"code_after_70000_blanks_is_no_code",
     {"12"},
     padded_block(70000) + blocks({"0C"}),
     blocks({"0C"}),
     "",
     0},
    {"negative_and_oversized_start_codes",
     {"-1"},
     "/* start TP 0x-1\na\n/* start TP 0xFFFFFFFF\nb\n/* start TP 0x123456789\nc\n"
     "/* start TP 0x-123456789\nd\n/* start TP 0xFFFFFFFE\ne\n",
     "/* start TP 0x-1\na\n/* start TP 0xFFFFFFFF\nb\n/* start TP 0x123456789\nc\n"
     "/* start TP 0x-123456789\nd\n",
     "",
     0},

    // Bytes pass through as they are
    {"nul_byte_is_data",
     {"12"},
     "head\0er\n"s + "/* start TP 0x0C\0\n"s + "a\0b\n"s,
     "head\0er\n"s + "/* start TP 0x0C\0\n"s + "a\0b\n"s,
     "",
     0},
    {"carriage_returns_kept",
     {"12"},
     "h\r\n/* start TP 0x0C\r\nbody\r\n/* start TP 0x0D\r\nx\r\n",
     "h\r\n/* start TP 0x0C\r\nbody\r\n",
     "",
     0},
    {"carriage_return_alone_is_no_code", {"0-100"}, "/* start TP 0x\r\nx\n", "", "", 0},
    // The bytes that a text stream on Windows would change: CR LF, a lone LF, a lone CR, and
    // 0x1A, which ends such a stream.
    {"text_mode_bytes_kept",
     {"12"},
     "h\r\n/* start TP 0x0C\r\n\x1a\n\r\nlone\n\rcr\0nul\x1a\r\n/* start TP 0x0D\n\x1a\n"
     "/* start TP 0x0c\n\x1a"s,
     "h\r\n/* start TP 0x0C\r\n\x1a\n\r\nlone\n\rcr\0nul\x1a\r\n/* start TP 0x0c\n\x1a"s,
     "",
     0},
    {"last_line_without_line_end",
     {"12"},
     header + "/* start TP 0x0C\nlast",
     header + "/* start TP 0x0C\nlast",
     "",
     0},
    {"high_bytes_kept",
     {"12"},
     "\xff\xfe\n/* start TP 0x0C \xe9\n\x80\n",
     "\xff\xfe\n/* start TP 0x0C \xe9\n\x80\n",
     "",
     0},

    // Code lists
    {"hex_with_x_anywhere",
     {"0x0C", "xd", "eX"},
     blocks({"0B", "0C", "0D", "0E", "0F"}),
     blocks({"0C", "0D", "0E"}),
     "",
     0},
    {"comma_and_blank_in_one_parameter",
     {"1,3 5"},
     blocks({"1", "2", "3", "4", "5"}),
     blocks({"1", "3", "5"}),
     "",
     0},
    {"radix_is_per_token", {"0x10,20"}, blocks({"10", "14", "20"}), blocks({"10", "14"}), "", 0},
    {"empty_tokens_are_ignored", {",,5,, ,"}, blocks({"4", "5"}), blocks({"5"}), "", 0},
    {"tab_is_no_separator_but_is_skipped", {"\t5"}, blocks({"5"}), blocks({"5"}), "", 0},
    {"tab_in_token_before_range_end",
     {"4-\t5"},
     blocks({"3", "4", "5"}),
     blocks({"4", "5"}),
     "",
     0},
    {"negative_decimal",
     {"-5"},
     blocks({"-5", "FFFFFFFB", "5"}),
     blocks({"-5", "FFFFFFFB"}),
     "",
     0},
    {"range_from_negative",
     {"-3-5"},
     blocks({"FFFFFFFC", "FFFFFFFD", "0", "5", "6"}),
     blocks({"FFFFFFFD", "0", "5"}),
     "",
     0},
    {"range_then_negative_code",
     {"5-7-9"},
     blocks({"5", "7", "8", "FFFFFFF7", "9"}),
     blocks({"5", "7", "FFFFFFF7"}),
     "",
     0},
    {"plus_is_a_sign", {"1+2"}, blocks({"1", "2", "3"}), blocks({"1", "2"}), "", 0},
    {"plus_five", {"+5"}, blocks({"5"}), blocks({"5"}), "", 0},
    {"hex_range_of_negatives",
     {"xfffffff0-ffffffff"},
     blocks({"FFFFFFEF", "FFFFFFF0", "FFFFFFFF", "0"}),
     blocks({"FFFFFFF0", "FFFFFFFF"}),
     "",
     0},
    {"hex_negative_sign", {"x-5"}, blocks({"FFFFFFFB"}), blocks({"FFFFFFFB"}), "", 0},
    {"hex_beyond_32_bits_is_ffffffff",
     {"x123456789"},
     blocks({"FFFFFFFF", "23456789"}),
     blocks({"FFFFFFFF"}),
     "",
     0},
    {"negative_hex_beyond_32_bits_is_ffffffff",
     {"x-123456789"},
     blocks({"FFFFFFFF", "1"}),
     blocks({"FFFFFFFF"}),
     "",
     0},
    {"decimal_beyond_32_bits_held_at_the_limits",
     {"99999999999", "-99999999999"},
     blocks({"7FFFFFFF", "80000000", "7FFFFFFE"}),
     blocks({"7FFFFFFF", "80000000"}),
     "",
     0},
    {"whole_code_range",
     {"-2147483648-2147483647"},
     header + blocks({"0", "7FFFFFFF", "80000000", "FFFFFFFF"}),
     header + blocks({"0", "7FFFFFFF", "80000000", "FFFFFFFF"}),
     "",
     0},
    {"zero_x_alone_is_code_zero", {"0x"}, blocks({"0", "1"}), blocks({"0"}), "", 0},
    {"leading_zeros", {"0000012"}, blocks({"0C"}), blocks({"0C"}), "", 0},

    // Messages for what cannot be read
    {"trailing_letters_after_a_code",
     {"12abc"},
     blocks({"0C", "0D"}),
     "Unable to scan abc\n" + blocks({"0C"}),
     "",
     0},
    {"nothing_readable", {"abc"}, header, "Unable to scan abc\n", no_codes, 26},
    {"decimal_1F_reads_1_then_fails",
     {"1F"},
     blocks({"1", "1F"}),
     "Unable to scan F\n" + blocks({"1"}),
     "",
     0},
    {"message_shows_token_without_x",
     {"0xZZ"},
     blocks({"0"}),
     "Unable to scan ZZ\n" + blocks({"0"}),
     "",
     0},
    {"range_without_end",
     {"5-"},
     blocks({"5"}),
     "unable to scan remainder of parameter -\n",
     no_codes,
     26},
    {"range_end_unreadable_drops_the_range",
     {"1+5-abc"},
     header + blocks({"1", "5"}),
     "unable to scan remainder of parameter -abc\n" + header + blocks({"1"}),
     "",
     0},
    {"lone_dash", {"-"}, "", "Unable to scan -\n", no_codes, 26},
    {"double_sign", {"--5"}, "", "Unable to scan --5\n", no_codes, 26},
    {"blank_only_token_content", {"\t"}, "", "Unable to scan \t\n", no_codes, 26},
    {"sign_then_blank", {"7,-\t5"}, blocks({"7"}), "Unable to scan -\t5\n" + blocks({"7"}), "", 0},
    {"parameters_read_last_first",
     {"1x", "abc", "q5"},
     blocks({"1"}),
     "Unable to scan q5\nUnable to scan abc\n" + blocks({"1"}),
     "",
     0},
    {"message_text_is_not_a_format", {"%s%n%d"}, "", "Unable to scan %s%n%d\n", no_codes, 26},

    // Parameters beyond ASCII: read as the bytes of their UTF-8 text on every system, so that a
    // character that only looks like a digit, a comma or a quote is no digit, comma or quote.
    // (Windows' ANSI code page would turn a fullwidth 1, U+FF11, into a 1.)
    {"plain_ascii_parameters",
     {"12,x79", "x0D"},
     blocks({"0C", "79", "E9", "0D"}),
     blocks({"0C", "79", "0D"}),
     "",
     0},
    {"fullwidth_digit_is_no_digit",
     {"12\uFF11"},
     blocks({"0C", "79"}),
     "Unable to scan \uFF11\n" + blocks({"0C"}),
     "",
     0},
    {"fullwidth_comma_is_no_comma",
     {"12\uFF0C121"},
     blocks({"0C", "79"}),
     "Unable to scan \uFF0C121\n" + blocks({"0C"}),
     "",
     0},
    {"fullwidth_hex_digits_are_no_digits",
     {"x\uFF25\uFF19"},
     blocks({"E9"}),
     "Unable to scan \uFF25\uFF19\n",
     no_codes,
     26},
    {"fullwidth_quote_is_no_quote",
     {"12\uFF02 13"},
     blocks({"0C", "0D"}),
     "Unable to scan \uFF02\n" + blocks({"0C", "0D"}),
     "",
     0},
    {"e_acute",
     {"12\u00E9"},
     blocks({"0C", "E9"}),
     "Unable to scan \u00E9\n" + blocks({"0C"}),
     "",
     0},
    {"emoji_beyond_16_bits",
     {"12\U0001F600"},
     blocks({"0C"}),
     "Unable to scan \U0001F600\n" + blocks({"0C"}),
     "",
     0},
    {"zero_width_space_is_no_blank",
     {"12\u200B13"},
     blocks({"0C", "0D"}),
     "Unable to scan \u200B13\n" + blocks({"0C"}),
     "",
     0},
    {"quotes_and_backslashes_pass_as_given",
     {"\"12\" \\\"13\\", "14\\\\"},
     blocks({"0C", "0D", "0E"}),
     "Unable to scan \\\\\nUnable to scan \"12\"\nUnable to scan \\\"13\\\n" + blocks({"0E"}),
     "",
     0},

    // Empty selections
    {"only_x_characters", {"x", "xX"}, header, "", no_codes, 26},
    {"empty_decimal_range", {"10-5"}, header, "", no_codes, 26},
    {"empty_hex_range_across_sign", {"x7FFFFFFF-x80000000"}, header, "", no_codes, 26},
    {"hex_zero_to_ffffffff_is_empty", {"x0-ffffffff"}, header, "", no_codes, 26},
    {"descending_range_after_sign", {"5--3"}, header, "", no_codes, 26},
    {"empty_parameter", {""}, header, "", no_codes, 26},
};

// Keeps test listings short: a case shows as its name.
void PrintTo(const cli_case &c, std::ostream *os) {
  *os << c.name;
}

// Needs no set-up of its own. The parameter is a row with a kind of standard input, in the order
// in which testing::Combine is given them below; the test body and the name generator both rely on
// that order.
struct cli_test : testing::TestWithParam<std::tuple<cli_case, stdin_from>> {};

// The three checks are EXPECTs rather than ASSERTs, so that a run which goes wrong shows its
// output, its messages and its status together instead of only the first that differs.
TEST_P(cli_test, output_error_and_status) {
  const auto &[c, in] = GetParam();
  // The row's input is the same for a file and for a pipe, and so is what is expected: how the
  // bytes arrive must not change the result.
  const grovin_result result = run_grovin({c.args, c.input, in});
  // The banner is put in front here, once for all rows, so every run must begin with it, those
  // that show the usage or end with status 26 included. Both sides go through `visible`, so that
  // they are compared in the same form.
  EXPECT_EQ(visible(banner + c.out), visible(result.out));
  EXPECT_EQ(visible(c.err), visible(result.err));
  EXPECT_EQ(c.status, result.status);
}

// Combine pairs every row with both kinds of standard input, so a row added to the table gives two
// tests with nothing more to write.
INSTANTIATE_TEST_SUITE_P(cases, cli_test,
                         testing::Combine(testing::ValuesIn(cases),
                                          testing::Values(stdin_from::file, stdin_from::pipe)),
                         [](const auto &info) {
                           // The suffix keeps the two runs of a row apart, as GoogleTest wants
                           // unique names: empty_input gives empty_input_file and
                           // empty_input_pipe. The name is made a std::string first because two C
                           // strings cannot be joined with +.
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == stdin_from::file ? "_file" : "_pipe");
                         });

} // namespace
