// Finding the lines that may open a block: a start marker counts only at the start of a line,
// so the only candidates are the '/' bytes that follow a line end, found as the pair "\n/".
#pragma once

#include <cstdint>

#if defined(__SSE2__) && !defined(GROVIN_PORTABLE)
#define GROVIN_VECTOR_SEARCH 1
#include <immintrin.h>
#endif

// Each method returns the pairs of the 64 positions from chunk: bit i is set when chunk[i] is
// '\n' and chunk[i + 1] is '/'. All give the same bits; the vector ones read 65 bytes, so they
// need end - chunk > 64, and the portable one stops at end.
inline uint64_t pair_bits_portable(const char *chunk, const char *end) {
  uint64_t bits = 0;
  for (int i = 0; i < 64 && chunk + i + 1 < end; ++i)
    if (chunk[i] == '\n' && chunk[i + 1] == '/')
      bits |= uint64_t{1} << i;
  return bits;
}

#ifdef GROVIN_VECTOR_SEARCH

inline uint64_t sse2_pairs16(const char *at) {
  const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 1));
  return static_cast<uint16_t>(_mm_movemask_epi8(_mm_and_si128(
      _mm_cmpeq_epi8(here, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(next, _mm_set1_epi8('/')))));
}

inline uint64_t pair_bits_sse2(const char *chunk, const char * /*end*/) {
  return sse2_pairs16(chunk) | sse2_pairs16(chunk + 16) << 16 | sse2_pairs16(chunk + 32) << 32 |
         sse2_pairs16(chunk + 48) << 48;
}

__attribute__((target("avx2"))) inline uint64_t avx2_pairs32(const char *at) {
  const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 1));
  return static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8('\n')),
                                            _mm256_cmpeq_epi8(next, _mm256_set1_epi8('/')))));
}

__attribute__((target("avx2"))) inline uint64_t pair_bits_avx2(const char *chunk,
                                                               const char * /*end*/) {
  return avx2_pairs32(chunk) | avx2_pairs32(chunk + 32) << 32;
}

inline bool have_avx2() {
  return __builtin_cpu_supports("avx2");
}

#endif

using pair_method = uint64_t (*)(const char *chunk, const char *end);

// Walks the candidates of [chunk, end) in order, 64 bytes at a time. The walk is written once
// over the method, and the filter compiles it into its loop once per method.
struct slash_walk {
  const char *chunk; // the 64 bytes that `pairs` describes start here
  const char *end;
  uint64_t pairs;
};

// Moves on from the walk's chunk to the first chunk that holds a pair; pairs stays 0 if none.
template <pair_method bits> void walk_find(slash_walk &walk) {
  for (; walk.end - walk.chunk > 64; walk.chunk += 64)
    if ((walk.pairs = bits(walk.chunk, walk.end)) != 0)
      return;
  walk.pairs = pair_bits_portable(walk.chunk, walk.end);
}

template <pair_method bits> slash_walk walk_from(const char *from, const char *end) {
  slash_walk walk{from, end, 0};
  walk_find<bits>(walk);
  return walk;
}

// The next '/' that follows a line end, or end when there is none.
template <pair_method bits> const char *walk_next(slash_walk &walk) {
  if (walk.pairs == 0) {
    walk.chunk += 64;
    if (walk.end - walk.chunk < 2)
      return walk.end;
    walk_find<bits>(walk);
    if (walk.pairs == 0)
      return walk.end;
  }
  const int at = __builtin_ctzll(walk.pairs);
  walk.pairs &= walk.pairs - 1;
  return walk.chunk + at + 1;
}
