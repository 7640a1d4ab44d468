// Start lines of one printed format judged sixteen at a time with AVX2, in halves of eight: the
// markers of lines k and k + 4 in one vector, as judge_avx2 loads them, and the first eight bytes
// of four lines' codes in another. One test tells whether all eight lines hold the format; only
// then are their answers used, and the block loop judges a batch that fails with judge_avx2.
#pragma once

#include <immintrin.h>

#include "kernels/avx2.h"
#include "kernels/avx2_judge.h"
#include "kernels/printed_format.h"

struct judge_printed_avx2 {
  static constexpr bool exists = true;
  static constexpr size_t lanes = judge_avx2::lanes;

  // The kinds of byte that place `at` of a code's eight must have one of (a digit), or none of
  // (the byte after the code), as judge_avx2::read_bytes tells them; 0 past the byte after.
  static constexpr char kind_wanted(unsigned digits, unsigned at) {
    return at < digits ? printed_digit_kinds : at == digits ? printed_after_kinds : char{0};
  }

  // Those kinds for each place of four codes, two a 128-bit half. Eight digits end in the next
  // eight, which read_four reads apart.
  template <unsigned digits> GROVIN_AVX2 static __m256i kinds_wanted() {
    alignas(32) static constexpr char wanted[32] = {
        kind_wanted(digits, 0), kind_wanted(digits, 1), kind_wanted(digits, 2),
        kind_wanted(digits, 3), kind_wanted(digits, 4), kind_wanted(digits, 5),
        kind_wanted(digits, 6), kind_wanted(digits, 7), kind_wanted(digits, 0),
        kind_wanted(digits, 1), kind_wanted(digits, 2), kind_wanted(digits, 3),
        kind_wanted(digits, 4), kind_wanted(digits, 5), kind_wanted(digits, 6),
        kind_wanted(digits, 7), kind_wanted(digits, 0), kind_wanted(digits, 1),
        kind_wanted(digits, 2), kind_wanted(digits, 3), kind_wanted(digits, 4),
        kind_wanted(digits, 5), kind_wanted(digits, 6), kind_wanted(digits, 7),
        kind_wanted(digits, 0), kind_wanted(digits, 1), kind_wanted(digits, 2),
        kind_wanted(digits, 3), kind_wanted(digits, 4), kind_wanted(digits, 5),
        kind_wanted(digits, 6), kind_wanted(digits, 7)};
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(wanted));
  }

  // The codes of four lines, from the first eight bytes after each marker (lines k and k + 1 of
  // each half of eight): 0xff in every byte of `fits` when all four hold the format, and each
  // value in the low 32 bits of a 64-bit lane.
  struct four {
    __m256i fits;
    __m256i values;
  };

  template <unsigned digits>
  GROVIN_AVX2 static four read_four(const char *code, const uint32_t *offsets, int k) {
    const __m256i a = judge_avx2::load_lines(code, offsets, k);
    const __m256i b = judge_avx2::load_lines(code, offsets, k + 1);
    const judge_avx2::code_bytes bytes = judge_avx2::read_bytes(_mm256_unpacklo_epi64(a, b));
    // A byte fits when it has a kind wanted of a digit, or none wanted of the byte after.
    const __m256i lacking = _mm256_cmpeq_epi8(_mm256_and_si256(bytes.kinds, kinds_wanted<digits>()),
                                              _mm256_setzero_si256());
    const uint64_t ended = digits == 8 ? 0 : ~uint64_t{0} << (8 * digits % 64);
    __m256i fits = _mm256_cmpeq_epi8(lacking, _mm256_set1_epi64x(static_cast<int64_t>(ended)));
    if constexpr (digits == 8) {
      const __m256i ninth = judge_avx2::read_bytes(_mm256_unpackhi_epi64(a, b)).kinds;
      fits = _mm256_and_si256(
          fits, _mm256_cmpeq_epi64(_mm256_and_si256(ninth, _mm256_set1_epi64x(printed_after_kinds)),
                                   _mm256_setzero_si256()));
    }
    // Pairs of digits into bytes, the first the high nibble, then the four bytes first to last,
    // and the bytes past the code shifted out.
    const __m256i values =
        _mm256_add_epi8(bytes.low, _mm256_and_si256(bytes.kinds, _mm256_set1_epi8(9)));
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi16(1 << 8 | 16));
    const __m256i eight = _mm256_shuffle_epi8(
        pairs, _mm256_setr_epi8(6, 4, 2, 0, -1, -1, -1, -1, 14, 12, 10, 8, -1, -1, -1, -1, 6, 4, 2,
                                0, -1, -1, -1, -1, 14, 12, 10, 8, -1, -1, -1, -1));
    return {fits, _mm256_srli_epi64(eight, 4 * (8 - digits))};
  }

  // Whether all eight lines hold the format; if so, bit k of `selected` says whether line k's
  // block is kept.
  template <unsigned digits>
  GROVIN_AVX2 static bool judge_eight(const char *base, const uint32_t *offsets,
                                      const code_index &index, uint32_t &selected) {
    const char *code = base + start_marker.size();
    const four first = read_four<digits>(code, offsets, 0);
    const four second = read_four<digits>(code, offsets, 2);
    __m256i fits = _mm256_and_si256(first.fits, second.fits);
    for (int k = 0; k < 4; ++k)
      fits = _mm256_and_si256(fits,
                              judge_avx2::marker_bytes(base + offsets[k], base + offsets[k + 4]));
    if (!_mm256_testc_si256(fits, _mm256_set1_epi8(-1)))
      return false;
    const __m256i values = judge_avx2::low_lanes(first.values, second.values);
    if constexpr (digits <= 4) {
      const __m256i bytes =
          _mm256_i32gather_epi32(reinterpret_cast<const int *>(index.low.data()), values, 1);
      selected = judge_avx2::signs(_mm256_slli_epi32(bytes, 31));
      return true;
    }
    // Codes past 16 bits are asked again in the bitmap and the ranges, as judge_avx2 asks them.
    const __m256i low = _mm256_blend_epi16(values, _mm256_setzero_si256(), 0xaa);
    const __m256i bytes =
        _mm256_i32gather_epi32(reinterpret_cast<const int *>(index.low.data()), low, 1);
    selected = judge_avx2::signs(_mm256_slli_epi32(bytes, 31));
    if (const uint32_t large = ~judge_avx2::signs(_mm256_cmpeq_epi32(low, values)) & 0xff)
      selected = (selected & ~large) | judge_avx2::look_up_large(index, values, large);
    return true;
  }

  // The lanes judged, when all the lines hold the format, with their answers as judge_eight
  // gives them; else 0. A batch of eight lines or fewer reads only the first half.
  template <unsigned digits>
  GROVIN_AVX2 static uint32_t judge(const char *base, const uint32_t *offsets, size_t lines,
                                    const code_index &index, uint32_t &selected) {
    uint32_t first = 0;
    if (!judge_eight<digits>(base, offsets, index, first))
      return 0;
    if (lines <= 8) {
      selected = first;
      return 0xff;
    }
    uint32_t second = 0;
    if (!judge_eight<digits>(base, offsets + 8, index, second))
      return 0;
    selected = first | second << 8;
    return 0xffff;
  }
};
