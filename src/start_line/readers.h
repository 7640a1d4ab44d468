// Reading a start line: its code in whatever shape it comes, as tp_selected reads it, after the
// marker (marker.h): the common shapes from one word, runs of blanks, zeros and digits by the
// kernel's vectors.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "code_index.h"
#include "input_bytes.h"
#include "scan.h"
#include "start_line/byte_runs.h"
#include "start_line/hex_words.h"
#include "start_line/marker.h"

// What a start line does to the selection: keep or drop its block, or, when its code may run on
// past the bytes at hand, wait for more input.
enum class tp_answer { keep, drop, undecided };

// Reads the hex code that follows a start marker in `text` and answers whether its block is
// selected; a code that cannot be read drops the block. `text` starts right after the marker and
// may run past the line's end, which ends the code. `complete` says whether the input has no
// more to give after `text`.
inline tp_answer tp_selected(const code_index &index, std::string_view text, bool complete) {
  const scanned_number code = scan_number(text, radix::hex);
  // The scan takes a line end for white space; a code found past one is not on this line.
  if (code.spaces > 0 && std::memchr(text.data(), '\n', code.spaces) != nullptr)
    return tp_answer::drop;
  if (!complete && code.length == text.size())
    return tp_answer::undecided;
  return code.found && code_index_contains(index, code.value) ? tp_answer::keep : tp_answer::drop;
}

// Hex digits with no 0x prefix, then a byte that is no digit, in the nine bytes at `at`, the
// first of them a digit; negated when `negative`. Nine digits or more, the first no zero, are too
// large for 32 bits and read as FFFFFFFF, whatever the sign. Returns nothing for anything else.
inline std::optional<uint32_t> read_digits(const char *at, bool negative) {
  const uint64_t word = load_word(at);
  const uint64_t stops = ~hex_digit_bytes(word) & 0x8080808080808080;
  if ((word & 0xdfff) == ('X' << 8 | '0'))
    return std::nullopt; // a lone 0 before an x, which is a 0x prefix
  if (stops == 0 && scan_classes.digit[1][static_cast<unsigned char>(at[8])] >= 0) {
    if (at[0] == '0')
      return std::nullopt; // zeros before many digits: what follows them decides
    return UINT32_MAX;
  }
  const uint32_t value =
      hex_digits_value(word, stops == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(stops)) / 8);
  return negative ? 0u - value : value;
}

// The code that trace writers print, digits only, in the nine bytes at `text`.
inline std::optional<uint32_t> read_short_code(const char *text) {
  if (scan_classes.digit[1][static_cast<unsigned char>(text[0])] < 0)
    return std::nullopt; // a sign, a blank or no code: told at once, by the first byte alone
  return read_digits(text, false);
}

// A sign, then digits as read_short_code takes them, in the ten bytes at `text`.
inline std::optional<uint32_t> read_signed_code(const char *text) {
  if ((text[0] != '-' && text[0] != '+') ||
      scan_classes.digit[1][static_cast<unsigned char>(text[1])] < 0)
    return std::nullopt;
  return read_digits(text + 1, text[0] == '-');
}

// Whether the bytes after a marker hold no code at all, told by their first two: a line end, or
// a byte that no code begins with, first or after one blank. The commonest edits (" */" or a
// word where the code goes) are thus dropped without reading further.
inline bool opens_no_code(const char *text) {
  const auto first = static_cast<unsigned char>(text[0]);
  if (!code_starts.may_begin[first])
    return true;
  return scan_classes.space[first] && !code_starts.may_begin[static_cast<unsigned char>(text[1])];
}

// What read_edited_code makes of the bytes after a marker: a code, no code at all (the block is
// dropped), or a shape it leaves to read_code.
enum class code_read { value, none, left };

struct edited_code {
  code_read read;
  int32_t value; // when read is value
};

inline bool is_blank(char c) {
  return in_run<byte_run::blanks>(static_cast<unsigned char>(c));
}

// A code as trace writers print it or as a hand-edited line may hold it: up to seven blanks, a
// sign, a 0x prefix, then digits, from the 17 bytes at `text`, answering as read_code does. Runs
// of eight blanks or more, and zeros before more than eight digits, it leaves to read_code.
inline edited_code read_edited_code(const char *text) {
  const char *at = text;
  bool negative = false;
  // A code with a prefix or of many digits begins with its first digit; the blanks and the sign
  // are looked for only when it does not.
  if (!in_run<byte_run::hex_digits>(static_cast<unsigned char>(*at))) {
    while (at < text + 8 && is_blank(*at))
      ++at;
    if (at == text + 8)
      return {code_read::left, 0};
    negative = *at == '-';
    if (negative || *at == '+')
      ++at;
  }
  if (at[0] == '0' && (at[1] | 0x20) == 'x')
    at += 2; // a prefix must be followed by a digit, or there is no number
  if (at > text + 8)
    return {code_read::left, 0}; // a word of digits and the byte after it would pass the 17 bytes
  if (!in_run<byte_run::hex_digits>(static_cast<unsigned char>(*at)))
    return {code_read::none, 0};
  if (const std::optional<uint32_t> value = read_digits(at, negative))
    return {code_read::value, static_cast<int32_t>(*value)};
  // A 0x after the prefix was taken is a 0 and the end of the code; else zeros before more than
  // eight digits, which only read_code can read.
  if ((at[1] | 0x20) == 'x')
    return {code_read::value, 0};
  return {code_read::left, 0};
}

// Any code, from `text` up to `end`, as tp_selected answers for it; `complete` says that the code
// cannot go on past `end`: the input ends there, or the line's first 64 KiB do. The 8 bytes before
// `text` must be readable (they are the marker).
template <class line_search>
tp_answer read_code(const code_index &index, const char *text, const char *end, bool complete) {
  const char *at = text;
  // White space before the code, a byte at a time for the first two, and a line end in it.
  if (at < end && in_run<byte_run::blanks>(*at) && ++at < end && in_run<byte_run::blanks>(*at))
    at = line_search::template skip<byte_run::blanks>(at, end);
  if (at < end && *at == '\n')
    return tp_answer::drop;
  bool negative = false;
  if (at < end && (*at == '+' || *at == '-')) {
    negative = *at == '-';
    ++at;
  }
  if (end - at >= 2 && at[0] == '0' && (at[1] | 0x20) == 'x')
    at += 2; // a prefix must be followed by a digit, or there is no number
  const char *const digits = at;
  if (at < end && *at == '0')
    at = line_search::template skip<byte_run::zeros>(at + 1, end);
  const char *const significant = at;
  at = line_search::template skip<byte_run::hex_digits>(at, end);
  if (at == end && !complete)
    return tp_answer::undecided; // the code may go on
  if (at == digits)
    return tp_answer::drop;
  // Past eight digits after the zeros the value is out of range; a value that does not fit in
  // 32 bits reads as FFFFFFFF, whatever its sign.
  const auto count = static_cast<unsigned>(at - significant);
  uint32_t value = UINT32_MAX;
  if (count <= 8)
    value = count == 0 ? 0 : hex_digits_value(load_word(at - 8) >> 8 * (8 - count), count);
  if (negative && count <= 8)
    value = 0u - value;
  return code_index_contains(index, static_cast<int32_t>(value)) ? tp_answer::keep
                                                                 : tp_answer::drop;
}

// Whether a code as read_edited_code reads it is selected, or nothing for the shapes it leaves.
inline std::optional<bool> edited_code_selected(const code_index &index, const char *text) {
  const edited_code edited = read_edited_code(text);
  if (edited.read == code_read::left)
    return std::nullopt;
  return edited.read == code_read::value && code_index_contains(index, edited.value);
}

inline tp_answer answer_of(bool selected) {
  return selected ? tp_answer::keep : tp_answer::drop;
}

// What a line too near the end of the bytes for the usual readers does to the selection:
// nothing when it is no start line, else keep or drop, or undecided when it (or its code) may
// run on past `end` and more input may come.
inline std::optional<tp_answer> read_last_line(const code_index &index, const char *line,
                                               const char *end, bool at_eof) {
  const size_t available = end - line;
  if (available < start_marker.size()) {
    if (at_eof || std::memcmp(line, start_marker.data(), available) != 0)
      return std::nullopt;
    return tp_answer::undecided;
  }
  if (!is_start_marker(line))
    return std::nullopt;
  return tp_selected(index, {line + start_marker.size(), available - start_marker.size()}, at_eof);
}

// Reads a line anywhere in the bytes: nothing when it is no start line, else what it does to the
// selection. It reads the usual shapes itself and hands any other to read_code; a line too near
// the end of the bytes for those goes to read_last_line, and from it to tp_selected. The block
// loop's batches read the usual start line themselves and call this for a batch with any other
// shape, for the block's first line, which no line end before it marks, and for the lines too near
// the end for the loop over whole chunks.
template <class line_search>
std::optional<tp_answer> read_start_line(const code_index &index, const char *line, const char *end,
                                         bool at_eof) {
  if (end - line < usual_line)
    return read_last_line(index, line, end, at_eof);
  if (!is_start_marker(line))
    return std::nullopt;
  const char *text = line + start_marker.size();
  if (const four_hex four = scan_four_hex(hex_pair_table(), text); four.found)
    return answer_of(index.low[four.code] != 0);
  // A marker alone, a common shape, skips the digit readers.
  if (text[0] == '\n')
    return tp_answer::drop;
  // A sign starts the one shape, a digit the other.
  if (const std::optional<uint32_t> code =
          text[0] == '-' || text[0] == '+' ? read_signed_code(text) : read_short_code(text))
    return answer_of(*code < 0x10000 ? index.low[*code] != 0
                                     : code_index_contains(index, static_cast<int32_t>(*code)));
  // Text where the code goes, such as " */" or a word.
  if (opens_no_code(text))
    return tp_answer::drop;
  if (const std::optional<bool> edited = edited_code_selected(index, text))
    return answer_of(*edited);
  // The code is read from the line's first 64 KiB, whatever comes after.
  const ptrdiff_t readable = std::min(end - line, static_cast<ptrdiff_t>(code_limit));
  const bool whole = at_eof || readable == static_cast<ptrdiff_t>(code_limit);
  return read_code<line_search>(index, text, line + readable, whole);
}
