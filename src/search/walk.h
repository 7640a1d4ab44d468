// Walks the candidate lines of a block in order, 64 bytes at a time, with any of the searches.
// The walk is written once over the search, and the filter compiles it into its loop once per
// search.
#pragma once

#include "portable.h"

struct slash_walk {
  const char *chunk; // the 64 bytes that `bits` describes start here
  const char *end;
  uint64_t bits;
};

// Moves on from the walk's chunk to the first chunk that holds a candidate; bits stays 0 if
// none. The last chunks, too near the end for a vector, go to the byte loop.
template <class search> void walk_find(slash_walk &walk) {
  for (; walk.end - walk.chunk >= chunk_reach; walk.chunk += 64)
    if ((walk.bits = search::candidates(walk.chunk, walk.end)) != 0)
      return;
  walk.bits = search_bytes::candidates(walk.chunk, walk.end);
}

template <class search> slash_walk walk_from(const char *from, const char *end) {
  slash_walk walk{from, end, 0};
  walk_find<search>(walk);
  return walk;
}

// The '/' of the next candidate line, or end when there is none.
template <class search> const char *walk_next(slash_walk &walk) {
  while (walk.bits == 0) {
    walk.chunk += 64;
    if (walk.end - walk.chunk < 2)
      return walk.end;
    walk_find<search>(walk);
  }
  const int at = __builtin_ctzll(walk.bits);
  walk.bits &= walk.bits - 1;
  return walk.chunk + at + 1;
}
