/*
 * Moves a walk forward to the first 64-byte chunk that holds a '\n' followed by '/', leaving that
 * chunk's mask in walk.pairs. A vector build chooses between AVX2 and SSE2 on each call; the other
 * build tests byte by byte. In both, the final 64 bytes or fewer go through the bounded loop.
 */
#include "line_search.h"

#ifdef GROVIN_VECTOR_SEARCH
#include <immintrin.h>
#endif

uint64_t pair_bits_portable(const char *chunk, const char *end) {
  uint64_t bits = 0;
  for (int i = 0; i < 64 && chunk + i + 1 < end; ++i)
    if (chunk[i] == '\n' && chunk[i + 1] == '/')
      bits |= uint64_t{1} << i;
  return bits;
}

namespace {

// Takes whole chunks with `bits` while more than a chunk and its pair byte are left, and the
// last one with the portable method.
template <typename Bits> void walk_with(slash_walk &walk, Bits bits) {
  // With exactly 64 bytes left, testing position 63 would read the byte at end, hence the strict
  // comparison.
  for (; walk.end - walk.chunk > 64; walk.chunk += 64)
    if ((walk.pairs = bits(walk.chunk)) != 0)
      return;
  walk.pairs = pair_bits_portable(walk.chunk, walk.end);
}

} // namespace

#ifdef GROVIN_VECTOR_SEARCH

namespace {

uint64_t sse2_pairs16(const char *at) {
  const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 1));
  return static_cast<uint16_t>(_mm_movemask_epi8(_mm_and_si128(
      _mm_cmpeq_epi8(here, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(next, _mm_set1_epi8('/')))));
}

// A match at byte 31 makes the movemask int negative; without the uint32_t cast, widening would
// set the upper 32 bits too.
__attribute__((target("avx2"))) uint64_t avx2_pairs32(const char *at) {
  const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 1));
  return static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8('\n')),
                                            _mm256_cmpeq_epi8(next, _mm256_set1_epi8('/')))));
}

} // namespace

// A pair at byte 20 is bit 4 of the second mask, and the shift by 16 puts it back at bit 20.
uint64_t pair_bits_sse2(const char *chunk) {
  return sse2_pairs16(chunk) | sse2_pairs16(chunk + 16) << 16 | sse2_pairs16(chunk + 32) << 32 |
         sse2_pairs16(chunk + 48) << 48;
}

__attribute__((target("avx2"))) uint64_t pair_bits_avx2(const char *chunk) {
  return avx2_pairs32(chunk) | avx2_pairs32(chunk + 32) << 32;
}

bool have_avx2() {
  return __builtin_cpu_supports("avx2");
}

namespace {

__attribute__((target("avx2"))) void avx2_walk_find(slash_walk &walk) {
  walk_with(walk, pair_bits_avx2);
}

} // namespace

void walk_find(slash_walk &walk) {
  if (have_avx2())
    avx2_walk_find(walk);
  else
    walk_with(walk, pair_bits_sse2);
}

#else

void walk_find(slash_walk &walk) {
  // An end of chunk + 65 lets i reach 63.
  walk_with(walk, [](const char *chunk) { return pair_bits_portable(chunk, chunk + 65); });
}

#endif
