// Start lines judged in batches, in plain C++ for any CPU: the lanes that the block loop's
// batches ask for, and what every instruction set's judge answers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "code_index.h"
#include "scan.h"
#include "start_line/readers.h"

// A judge takes up to `lanes` lines at once, each given as its offset from `base`, and tells of
// each lane, by one bit, whether it is a start line, whether it is odd, and whether its code is
// selected. It reads no further than judge_reach bytes from each line's first byte, and up to 4
// bytes from a code's byte in the code index's `low`. The loop fills the lanes past `count` with
// copies of the last line, which a judge may leave unread.
//
// A start line is usual when its code is 1 to 8 hex digits of either case right after the
// marker, ended by a byte that is no digit, or when nothing but the line end follows the marker
// (no code: dropped); a judge may take fewer shapes as usual (only four digits, say). Every other
// start line is odd: `odd` holds it, and the loop reads it again with read_start_line, the reader
// of every shape. For the start lines that are not odd, `selected` holds the answers.
struct batch_verdict {
  uint32_t starts;
  uint32_t selected;
  uint32_t odd;
};

// Each lane read as read_start_line reads the usual start line. Four digits, the commonest code,
// take the pair table in every lane without a branch; a start line of any other code is read
// again from a word and the ninth byte.
struct judge_words {
  static constexpr size_t lanes = 8;

  // What read_lane_code reads of a lane: its code, and whether it is odd or holds no code, as
  // batch_verdict tells.
  struct lane_code {
    uint32_t code;
    bool odd;
    bool none;
  };

  // The code of 1 to 8 digits at `text`.
  static lane_code read_lane_code(const char *text) {
    const uint64_t word = load_word(text);
    const uint64_t stops = ~hex_digit_bytes(word) & 0x8080808080808080;
    const unsigned count = stops == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(stops)) / 8;
    const bool none = count == 0;
    // A lone 0 before an x is a 0x prefix; nine digits or more may be too large for 32 bits.
    const bool odd =
        (none && text[0] != '\n') || (word & 0xdfff) == ('X' << 8 | '0') ||
        (count == 8 && scan_classes.digit[1][static_cast<unsigned char>(text[8])] >= 0);
    return {hex_digits_value(word, count + unsigned{none}), odd, none};
  }

  static batch_verdict judge(const char *base, const uint32_t *offsets, size_t /*count*/,
                             const code_index &index) {
    const hex_pairs &pairs = hex_pair_table();
    uint32_t starts = 0;
    uint32_t four = 0;
    uint32_t selected = 0;
    for (size_t k = 0; k < lanes; ++k) {
      const char *line = base + offsets[k];
      // A code that is no four digits may read past 0xffff; its answer is not used.
      const four_hex read = scan_four_hex(pairs, line + start_marker.size());
      four |= uint32_t{read.found} << k;
      starts |= uint32_t{is_start_marker(line)} << k;
      selected |= uint32_t{index.low[read.code & 0xffff]} << k;
    }
    uint32_t odd = 0;
    for (uint32_t other = starts & ~four; other != 0; other &= other - 1) {
      const auto k = static_cast<unsigned>(__builtin_ctz(other));
      const lane_code read = read_lane_code(base + offsets[k] + start_marker.size());
      const bool selects =
          !read.none &&
          (read.code < 0x10000 ? index.low[read.code] != 0
                               : code_index_contains(index, static_cast<int32_t>(read.code)));
      selected = (selected & ~(uint32_t{1} << k)) | uint32_t{selects} << k;
      odd |= uint32_t{read.odd} << k;
    }
    return {starts, selected & starts, odd};
  }
};
