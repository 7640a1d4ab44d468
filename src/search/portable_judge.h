// Start lines judged in batches, in plain C++ for any CPU: the lanes that the block loop's
// batches ask for, and what every instruction set's judge answers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scan.h"
#include "start_code.h"

// A judge takes `lanes` lines at once, each given as its offset from `base`, and tells of each
// lane, by one bit, whether it is a start line and whether its code's byte in the code index's
// `low` is set. It reads no further than judge_reach bytes from each line's first byte, and up to
// 4 bytes from a code's byte in `low`.
//
// `usual` is true when every lane that is a start line holds the usual code: four hex digits and
// a byte that is no digit, though a judge may take fewer shapes as usual (only capitals, say).
// Then `starts` holds exactly the start lines and `selected` their answers. When it is false, the
// loop reads each lane again with the one reader of every shape, and nothing else counts.
struct batch_verdict {
  uint32_t starts;
  uint32_t selected;
  bool usual;
};

// The marker, four digits and the byte after them, and the three bytes after that which a
// load of four bytes at the last one takes.
constexpr ptrdiff_t judge_reach = start_marker.size() + 8;

// Each lane read as the loop reads the usual start line, without a branch on what it finds.
struct judge_words {
  static constexpr const char *name = "words";
  static constexpr size_t lanes = 8;

  static batch_verdict judge(const char *base, const uint32_t *at, const uint8_t *low) {
    const hex_pairs &pairs = hex_pair_table();
    uint32_t starts = 0;
    uint32_t usual = 0;
    uint32_t selected = 0;
    for (size_t k = 0; k < lanes; ++k) {
      const char *line = base + at[k];
      uint32_t code = 0;
      // A code that is no four digits may read past 0xffff; its answer is not used.
      const bool four = scan_four_hex(pairs, line + start_marker.size(), code);
      starts |= uint32_t{is_start_marker(line)} << k;
      usual |= uint32_t{four} << k;
      selected |= uint32_t{low[code & 0xffff]} << k;
    }
    return {starts, selected, (starts & ~usual) == 0};
  }
};
