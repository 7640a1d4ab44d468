// The search with AVX2: a chunk of 64 bytes as two vectors of 32.
#pragma once

#include <immintrin.h>

#include "portable.h"

#define GROVIN_AVX2 __attribute__((target("avx2")))
#define GROVIN_AVX2_BMI __attribute__((target("avx2,bmi")))

struct search_avx2 {
  static constexpr const char *name = "avx2";

  GROVIN_AVX2 static __m256i load(const char *at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
  }

  GROVIN_AVX2 static __m256i equal(const char *at, char c) {
    return _mm256_cmpeq_epi8(load(at), _mm256_set1_epi8(c));
  }

  GROVIN_AVX2 static uint64_t mask(__m256i low, __m256i high) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
           uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high))} << 32;
  }

  // 0xff in each byte of the 32 at `at` that is a '\n' followed by '/'.
  GROVIN_AVX2 static __m256i half_pairs(const char *at) {
    return _mm256_and_si256(equal(at, '\n'), equal(at + 1, '/'));
  }

  GROVIN_AVX2 static uint64_t pairs(const char *chunk) {
    return mask(half_pairs(chunk), half_pairs(chunk + 32));
  }

  GROVIN_AVX2 static uint64_t narrow(const char *chunk, uint64_t pairs) {
    // Fewer than three, as in most chunks, are returned as they are; every CPU with AVX2 has
    // POPCNT, one instruction for the count.
    if (__builtin_popcountll(pairs) < 3)
      return pairs;
    __m256i low = half_pairs(chunk);
    __m256i high = half_pairs(chunk + 32);
    for (size_t j = 1; j < candidate_tail_size; ++j) {
      low = _mm256_and_si256(low, equal(chunk + 1 + j, candidate_tail[j]));
      high = _mm256_and_si256(high, equal(chunk + 33 + j, candidate_tail[j]));
    }
    return mask(low, high);
  }

  GROVIN_AVX2 static uint64_t candidates(const char *chunk, const char * /*end*/) {
    return narrow(chunk, pairs(chunk));
  }

  // x <= limit as unsigned bytes: the smaller of the two is x.
  GROVIN_AVX2 static __m256i at_most(__m256i x, char limit) {
    return _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(limit)), x);
  }

  // 0xff in each byte of v that belongs to the run.
  template <byte_run run> GROVIN_AVX2 static __m256i in_run(__m256i v) {
    if constexpr (run == byte_run::blanks)
      return _mm256_or_si256(
          _mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')),
          _mm256_andnot_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')),
                              at_most(_mm256_sub_epi8(v, _mm256_set1_epi8('\t')), '\r' - '\t')));
    else if constexpr (run == byte_run::zeros)
      return _mm256_cmpeq_epi8(v, _mm256_set1_epi8('0'));
    else
      return _mm256_or_si256(at_most(_mm256_sub_epi8(v, _mm256_set1_epi8('0')), 9),
                             at_most(_mm256_sub_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)),
                                                     _mm256_set1_epi8('a')),
                                     5));
  }

  template <byte_run run> GROVIN_AVX2 static const char *skip(const char *at, const char *end) {
    for (; end - at >= 32; at += 32)
      if (const auto out = ~static_cast<uint32_t>(_mm256_movemask_epi8(in_run<run>(load(at)))))
        return at + __builtin_ctz(out);
    return search_bytes::skip<run>(at, end);
  }

  // TZCNT gives 64 for no bit at all; every CPU with AVX2 has it (BMI1) and POPCNT.
  GROVIN_AVX2_BMI static uint32_t trailing_zeros(uint64_t bits) {
    return static_cast<uint32_t>(_tzcnt_u64(bits));
  }
  GROVIN_AVX2 static uint32_t count_ones(uint64_t bits) {
    return static_cast<uint32_t>(__builtin_popcountll(bits));
  }
};
