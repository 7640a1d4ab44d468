// The search with AVX2: a chunk of 64 bytes as two vectors of 32.
#pragma once

#include <immintrin.h>

#include "portable.h"

// For functions of AVX2 outside the region below, such as the judge's.
#define GROVIN_AVX2 __attribute__((target("avx2")))

// Everything up to the region's end compiles for AVX2 with BMI1, which every CPU with AVX2 has.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi")
#endif

namespace avx2 {

// Two vectors give their bits at once. Fewer than three pairs, as most chunks hold, are
// returned as they are (see three_or_more).
constexpr bool test_none_first = false;
constexpr bool narrow_every_chunk = false;

struct chunk {
  __m256i low;
  __m256i high;
};

inline chunk splat(char c) {
  const __m256i v = _mm256_set1_epi8(c);
  return {v, v};
}

inline chunk load(const char *at) {
  return {_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at)),
          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 32))};
}

inline chunk same(const chunk &a, const chunk &b) {
  return {_mm256_cmpeq_epi8(a.low, b.low), _mm256_cmpeq_epi8(a.high, b.high)};
}
inline chunk equal(const chunk &v, char c) {
  return same(v, splat(c));
}
inline chunk both(const chunk &a, const chunk &b) {
  return {_mm256_and_si256(a.low, b.low), _mm256_and_si256(a.high, b.high)};
}
inline chunk either(const chunk &a, const chunk &b) {
  return {_mm256_or_si256(a.low, b.low), _mm256_or_si256(a.high, b.high)};
}
inline chunk but_not(const chunk &a, const chunk &b) {
  return {_mm256_andnot_si256(b.low, a.low), _mm256_andnot_si256(b.high, a.high)};
}
inline chunk minus(const chunk &v, char c) {
  const chunk by = splat(c);
  return {_mm256_sub_epi8(v.low, by.low), _mm256_sub_epi8(v.high, by.high)};
}
inline chunk fold_case(const chunk &v) {
  return either(v, splat(0x20));
}

// x <= limit as unsigned bytes: the smaller of the two is x.
inline chunk at_most(const chunk &v, char limit) {
  const chunk by = splat(limit);
  return same({_mm256_min_epu8(v.low, by.low), _mm256_min_epu8(v.high, by.high)}, v);
}

inline uint64_t bits(const chunk &mask) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(mask.low)) |
         uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(mask.high))} << 32;
}

inline bool none(const chunk &mask) {
  const __m256i any = _mm256_or_si256(mask.low, mask.high);
  return _mm256_testz_si256(any, any) != 0;
}

// TZCNT gives 64 for no bit at all; every CPU with AVX2 has it (BMI1) and POPCNT.
inline uint32_t kernel_trailing_zeros(uint64_t mask) {
  return static_cast<uint32_t>(_tzcnt_u64(mask));
}
inline uint32_t kernel_count_ones(uint64_t mask) {
  return static_cast<uint32_t>(__builtin_popcountll(mask));
}

#include "loops.h"

} // namespace avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
