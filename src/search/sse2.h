// The search with SSE2, which every x86-64 CPU has: a chunk of 64 bytes as four vectors of 16.
#pragma once

#include <emmintrin.h>

#include "portable.h"

struct search_sse2 {
  static constexpr const char *name = "sse2";

  static __m128i load(const char *at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
  }

  static __m128i equal(const char *at, char c) {
    return _mm_cmpeq_epi8(load(at), _mm_set1_epi8(c));
  }

  static __m128i quarter_pairs(const char *at) {
    return _mm_and_si128(equal(at, '\n'), equal(at + 1, '/'));
  }

  static uint64_t pairs(const char *chunk) {
    __m128i quarter[4];
    __m128i any = _mm_setzero_si128();
    for (size_t k = 0; k < 4; ++k) {
      quarter[k] = quarter_pairs(chunk + 16 * k);
      any = _mm_or_si128(any, quarter[k]);
    }
    if (_mm_movemask_epi8(any) == 0) // most chunks: not even a line that begins with '/'
      return 0;
    uint64_t bits = 0;
    for (size_t k = 0; k < 4; ++k)
      bits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(quarter[k]))} << 16 * k;
    return bits;
  }

  // Every chunk with a pair is narrowed: with four vectors a chunk, narrowing costs little.
  static uint64_t narrow(const char *chunk, uint64_t pairs) {
    if (pairs == 0)
      return 0;
    uint64_t bits = 0;
    for (size_t k = 0; k < 4; ++k) {
      __m128i quarter = quarter_pairs(chunk + 16 * k);
      for (size_t j = 1; j < candidate_tail_size; ++j)
        quarter = _mm_and_si128(quarter, equal(chunk + 16 * k + 1 + j, candidate_tail[j]));
      bits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(quarter))} << 16 * k;
    }
    return bits;
  }

  static uint64_t candidates(const char *chunk, const char * /*end*/) {
    return narrow(chunk, pairs(chunk));
  }

  // x <= limit as unsigned bytes: the smaller of the two is x.
  static __m128i at_most(__m128i x, char limit) {
    return _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(limit)), x);
  }

  // 0xff in each byte of v that belongs to the run.
  template <byte_run run> static __m128i in_run(__m128i v) {
    if constexpr (run == byte_run::blanks)
      return _mm_or_si128(
          _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
          _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                           at_most(_mm_sub_epi8(v, _mm_set1_epi8('\t')), '\r' - '\t')));
    else if constexpr (run == byte_run::zeros)
      return _mm_cmpeq_epi8(v, _mm_set1_epi8('0'));
    else
      return _mm_or_si128(
          at_most(_mm_sub_epi8(v, _mm_set1_epi8('0')), 9),
          at_most(_mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a')), 5));
  }

  template <byte_run run> static const char *skip(const char *at, const char *end) {
    for (; end - at >= 16; at += 16)
      if (const auto out =
              ~static_cast<unsigned>(_mm_movemask_epi8(in_run<run>(load(at)))) & 0xffff)
        return at + __builtin_ctz(out);
    return search_bytes::skip<run>(at, end);
  }

  static uint32_t trailing_zeros(uint64_t bits) { return portable_trailing_zeros(bits); }
  static uint32_t count_ones(uint64_t bits) { return portable_count_ones(bits); }
};
