// The search with SSE2, which every x86-64 CPU has: a chunk of 64 bytes as four vectors of 16.
#pragma once

#include <emmintrin.h>

#include "portable.h"

namespace sse2 {

// With four vectors a chunk, one test of all four turns most chunks away, and narrowing costs
// little.
constexpr bool test_none_first = true;
constexpr bool narrow_every_chunk = true;

struct chunk {
  __m128i quarter[4];
};

// Each quarter of the result is op of the quarters of a and b.
template <class op> chunk each(const chunk &a, const chunk &b, op apply) {
  return {{apply(a.quarter[0], b.quarter[0]), apply(a.quarter[1], b.quarter[1]),
           apply(a.quarter[2], b.quarter[2]), apply(a.quarter[3], b.quarter[3])}};
}

inline chunk splat(char c) {
  const __m128i v = _mm_set1_epi8(c);
  return {{v, v, v, v}};
}

inline chunk load(const char *at) {
  chunk v;
  for (size_t k = 0; k < 4; ++k)
    v.quarter[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16 * k));
  return v;
}

inline chunk same(const chunk &a, const chunk &b) {
  return each(a, b, [](__m128i x, __m128i y) { return _mm_cmpeq_epi8(x, y); });
}
inline chunk equal(const chunk &v, char c) {
  return same(v, splat(c));
}
inline chunk both(const chunk &a, const chunk &b) {
  return each(a, b, [](__m128i x, __m128i y) { return _mm_and_si128(x, y); });
}
inline chunk either(const chunk &a, const chunk &b) {
  return each(a, b, [](__m128i x, __m128i y) { return _mm_or_si128(x, y); });
}
inline chunk but_not(const chunk &a, const chunk &b) {
  return each(a, b, [](__m128i x, __m128i y) { return _mm_andnot_si128(y, x); });
}
inline chunk minus(const chunk &v, char c) {
  return each(v, splat(c), [](__m128i x, __m128i y) { return _mm_sub_epi8(x, y); });
}
inline chunk fold_case(const chunk &v) {
  return either(v, splat(0x20));
}

// x <= limit as unsigned bytes: the smaller of the two is x.
inline chunk at_most(const chunk &v, char limit) {
  return same(each(v, splat(limit), [](__m128i x, __m128i y) { return _mm_min_epu8(x, y); }), v);
}

inline uint64_t bits(const chunk &mask) {
  uint64_t bits = 0;
  for (size_t k = 0; k < 4; ++k)
    bits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(mask.quarter[k]))} << 16 * k;
  return bits;
}

inline bool none(const chunk &mask) {
  const __m128i any = _mm_or_si128(_mm_or_si128(mask.quarter[0], mask.quarter[1]),
                                   _mm_or_si128(mask.quarter[2], mask.quarter[3]));
  return _mm_movemask_epi8(any) == 0;
}

inline uint32_t kernel_trailing_zeros(uint64_t mask) {
  return portable_trailing_zeros(mask);
}
inline uint32_t kernel_count_ones(uint64_t mask) {
  return portable_count_ones(mask);
}

#include "loops.h"

} // namespace sse2
