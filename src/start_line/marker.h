// The start marker that opens a TP block, the test for it, and how far past a line's first byte
// the readers of a start line reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

constexpr std::string_view start_marker = "/* start TP 0x";

// The bytes a line needs at hand for the loop to read it: the marker, then up to eight bytes of
// blanks, sign and prefix, a word of its code and the byte after it.
constexpr ptrdiff_t usual_line = start_marker.size() + 17;

// The readers of a start line that test no bounds, and the bytes each reads, counted from the
// line's first byte. The block loop hands them only lines with usual_line bytes at hand, which
// the asserts below check against the largest counts.
//   is_start_marker   the marker
//   scan_four_hex     five bytes after the marker
//   read_short_code   nine bytes after the marker
//   read_signed_code  ten bytes after the marker
//   opens_no_code     two bytes after the marker
//   read_edited_code  17 bytes after the marker
//   read_code         up to its `end`, and the eight bytes before its text, which are the marker's
//   the batch judges  judge_reach: the marker and the 16 bytes after it, which the widest loads
constexpr ptrdiff_t short_code_reach = start_marker.size() + 9;
constexpr ptrdiff_t signed_code_reach = start_marker.size() + 10;
constexpr ptrdiff_t edited_code_reach = start_marker.size() + 17;
constexpr ptrdiff_t read_code_behind = 8;
constexpr ptrdiff_t judge_reach = start_marker.size() + 16;
static_assert(usual_line >= short_code_reach && usual_line >= signed_code_reach &&
              usual_line >= edited_code_reach && usual_line >= judge_reach);
static_assert(read_code_behind <= static_cast<ptrdiff_t>(start_marker.size()));

// Whether the 14 bytes at `line` are the start marker, in two overlapping 8-byte compares.
inline bool is_start_marker(const char *line) {
  static_assert(start_marker.size() == 14);
  uint64_t head = 0;
  uint64_t tail = 0;
  uint64_t want_head = 0;
  uint64_t want_tail = 0;
  std::memcpy(&head, line, 8);
  std::memcpy(&tail, line + 6, 8);
  std::memcpy(&want_head, start_marker.data(), 8);
  std::memcpy(&want_tail, start_marker.data() + 6, 8);
  return ((head ^ want_head) | (tail ^ want_tail)) == 0;
}
