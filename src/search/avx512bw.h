// The search with AVX-512BW: a whole chunk of 64 bytes in one compare, each into a mask.
#pragma once

#include <immintrin.h>

#include "portable.h"

// Searches 64 bytes at a time, with bit i of a mask standing for byte i of the chunk. The
// candidates path takes the mask from pairs through narrow, which may leave false hits, so a set
// bit is not yet a match. Skipping a run inverts the mask of in_run to find the first byte outside
// it. No state is kept between calls.
#define GROVIN_AVX512BW __attribute__((target("avx512bw")))
#define GROVIN_AVX512BW_BMI __attribute__((target("avx512bw,bmi")))

struct search_avx512bw {
  static constexpr const char *name = "avx512bw";

  GROVIN_AVX512BW static __m512i load(const char *at) { return _mm512_loadu_si512(at); }

  // The second load starts one byte later, so a '\n' in the chunk's last byte is tested against
  // the byte after the chunk, which must be readable.
  GROVIN_AVX512BW static uint64_t pairs(const char *chunk) {
    return _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(load(chunk), _mm512_set1_epi8('\n')),
                                       load(chunk + 1), _mm512_set1_epi8('/'));
  }

  GROVIN_AVX512BW static uint64_t narrow(const char *chunk, uint64_t pairs) {
    if (!three_or_more(pairs))
      return pairs;
    __mmask64 bits = pairs;
    // Starts at 1 because pairs has compared the byte right after the '\n'. The last load reaches
    // candidate_tail_size bytes past the chunk.
    for (size_t j = 1; j < candidate_tail_size; ++j)
      bits = _mm512_mask_cmpeq_epi8_mask(bits, load(chunk + 1 + j),
                                         _mm512_set1_epi8(candidate_tail[j]));
    return bits;
  }

  GROVIN_AVX512BW static uint64_t candidates(const char *chunk, const char * /*end*/) {
    return narrow(chunk, pairs(chunk));
  }

  // Bit i set where byte i of v belongs to the run.
  template <byte_run run> GROVIN_AVX512BW static uint64_t in_run(__m512i v) {
    // The subtractions wrap, so one unsigned compare tests both ends of a range: 0x08 less '\t' is
    // 0xff, above the limit of 4, while '\v' gives 2.
    if constexpr (run == byte_run::blanks)
      return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' ')) |
             _mm512_mask_cmple_epu8_mask(_mm512_cmpneq_epi8_mask(v, _mm512_set1_epi8('\n')),
                                         _mm512_sub_epi8(v, _mm512_set1_epi8('\t')),
                                         _mm512_set1_epi8('\r' - '\t'));
    else if constexpr (run == byte_run::zeros)
      return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('0'));
    else
      return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('0')),
                                    _mm512_set1_epi8(9)) |
             _mm512_cmple_epu8_mask(
                 _mm512_sub_epi8(_mm512_or_si512(v, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('a')),
                 _mm512_set1_epi8(5));
  }

  template <byte_run run> GROVIN_AVX512BW static const char *skip(const char *at, const char *end) {
    // Only whole vectors before the end are loaded; the byte search takes the last 0 to 63. The
    // test for a nonzero mask also keeps zero from __builtin_ctzll, which is undefined for it.
    for (; end - at >= 64; at += 64)
      if (const uint64_t out = ~in_run<run>(load(at)))
        return at + __builtin_ctzll(out);
    return search_bytes::skip<run>(at, end);
  }

  // TZCNT gives 64 when no bit is set.
  GROVIN_AVX512BW_BMI static uint32_t trailing_zeros(uint64_t bits) {
    return static_cast<uint32_t>(_tzcnt_u64(bits));
  }
  GROVIN_AVX512BW static uint32_t count_ones(uint64_t bits) {
    return static_cast<uint32_t>(__builtin_popcountll(bits));
  }
};
