// Walks the candidate lines of the last bytes of a read, too near its end for the loop over
// whole chunks, with the byte loop.
#pragma once

#include "portable.h"

struct slash_walk {
  const char *chunk; // the 64 bytes that `bits` describes start here
  const char *end;
  uint64_t bits;
};

inline slash_walk walk_from(const char *from, const char *end) {
  return {from, end, search_bytes::candidates(from, end)};
}

// The '/' of the next candidate line, or end when there is none.
inline const char *walk_next(slash_walk &walk) {
  while (walk.bits == 0) {
    walk.chunk += 64;
    if (walk.end - walk.chunk < 2)
      return walk.end;
    walk.bits = search_bytes::candidates(walk.chunk, walk.end);
  }
  const int bit = __builtin_ctzll(walk.bits);
  walk.bits &= walk.bits - 1;
  return walk.chunk + bit + 1;
}
