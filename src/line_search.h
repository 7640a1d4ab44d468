// Finding the lines that may open a block: a start marker counts only at the start of a line,
// so the only candidates are the '/' bytes that follow a line end.
#pragma once

#include <cstdint>

// Walks the candidates of [from, end) in order, 64 bytes at a time: bit i of `pairs` is set
// when chunk[i] is '\n' and chunk[i + 1] is '/'.
struct slash_walk {
  const char *chunk;
  const char *end;
  uint64_t pairs;
};

// The pairs of the 64 positions from chunk whose pair lies before end. Each method gives the
// same bits; the vector ones need end - chunk > 64.
uint64_t pair_bits_portable(const char *chunk, const char *end);
#if defined(__SSE2__) && !defined(GROVIN_PORTABLE)
#define GROVIN_VECTOR_SEARCH 1
uint64_t pair_bits_sse2(const char *chunk);
uint64_t pair_bits_avx2(const char *chunk);
bool have_avx2();
#endif

// Finds, from the walk's chunk on, the first chunk that holds a pair, with the fastest method
// the processor has; leaves pairs at 0 when there is none. Runs of lines that open nothing pass
// in one call.
void walk_find(slash_walk &walk);

inline slash_walk walk_from(const char *from, const char *end) {
  slash_walk walk{from, end, 0};
  walk_find(walk);
  return walk;
}

// The next '/' that follows a line end, or end when there is none.
inline const char *walk_next(slash_walk &walk) {
  if (walk.pairs == 0) {
    walk.chunk += 64;
    if (walk.end - walk.chunk < 2)
      return walk.end;
    walk_find(walk);
    if (walk.pairs == 0)
      return walk.end;
  }
  const int at = __builtin_ctzll(walk.pairs);
  walk.pairs &= walk.pairs - 1;
  return walk.chunk + at + 1;
}
