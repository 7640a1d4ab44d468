// Where a batch of judged lines flips the selection, without a branch a line.
#pragma once

#include <cstdint>

// The most lanes batch_flips takes: its sums hold one lane more, in 32 bits.
constexpr unsigned batch_flips_lanes = 31;

// The lanes of a batch where the selection flips, from its start lines and their answers and the
// selection before it: bit k of `starts` says that lane k is a start line, the same bit of
// `selected` that its block is kept, and `keep` whether the block before the batch is. A lane
// that is no start line keeps the answer before it: the answers are spread up over such lanes by
// an add, whose carry runs from each kept start line through the lanes after it up to the next
// dropped one. Lane 0 of the sums stands for the selection before the batch, as a start line of
// that answer, so a batch takes up to batch_flips_lanes lanes: lane 31 would be shifted out.
inline uint32_t batch_flips(uint32_t starts, uint32_t selected, bool keep) {
  const uint32_t lines = starts << 1 | 1;
  const uint32_t kept = (selected & starts) << 1 | uint32_t{keep};
  const uint32_t open = ~(lines & ~kept); // every lane but the dropped start lines
  const uint32_t answers = ((((open + kept) ^ open) | kept) & open) << 1;
  return (lines & (kept ^ answers)) >> 1;
}

// The same for a batch whose lanes up to the highest bit of `lanes` are all start lines, as the
// judge of a printed format gives them: a lane flips where its answer differs from the one before.
inline uint32_t every_line_flips(uint32_t lanes, uint32_t selected, bool keep) {
  return (selected ^ (selected << 1 | uint32_t{keep})) & lanes;
}
