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

  // What each byte after the marker is, as bits that two nibble tables give, the high nibble's
  // bits and the low nibble's and-ed: a decimal digit, a letter digit of either case, an x of
  // either case, or one of four kinds of other byte, a bit for each range of nibbles they fill,
  // so that every byte has one bit at least. Only a letter has the bits 0x09, so a digit's value
  // is its own low four bits plus its kinds and 0x09, and no other byte's passes 15, which would
  // carry into the digit before it.
  static constexpr char letter = 0x09;
  static constexpr char x = 0x02;
  static constexpr char past_nine = 0x04; // 0x3a to 0x3f
  static constexpr char decimal = 0x10;
  static constexpr char other_high = 0x20;                 // a high nibble of 0-2 or 8-f
  static constexpr char other_letter = 0x40;               // 0x40, 0x47 to 0x4f, 0x60, 0x67 to 0x6f
  static constexpr char other_x = static_cast<char>(0x80); // 0x50 to 0x5f, 0x70 to 0x7f, but x
  static constexpr char digit_kinds = decimal | letter;
  static constexpr char other_kinds = past_nine | other_high | other_letter | other_x;

  struct code_bytes {
    __m256i kinds;
    __m256i low; // the low four bits of each byte
  };

  GROVIN_AVX2 static code_bytes read_bytes(__m256i text) {
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i low = _mm256_and_si256(text, nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(text, 4), nibble);
    const char digits = decimal | past_nine;
    const char letters = letter | other_letter;
    const char xs = x | other_x;
    const __m256i high_kinds = _mm256_broadcastsi128_si256(_mm_setr_epi8(
        other_high, other_high, other_high, digits, letters, xs, letters, xs, other_high,
        other_high, other_high, other_high, other_high, other_high, other_high, other_high));
    // The low nibble's bits: every one of other_high, and of the others those whose range
    // holds the nibble.
    const char not_x = other_high | decimal | other_letter | other_x;
    const char in_letters = other_high | decimal | letter | other_x;
    const char eight = other_high | decimal | other_letter | x;
    const char past = other_high | past_nine | other_letter | other_x;
    const __m256i low_kinds = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(not_x, in_letters, in_letters, in_letters, in_letters, in_letters, in_letters,
                      not_x, eight, not_x, past, past, past, past, past, past));
    const __m256i kinds = _mm256_and_si256(_mm256_shuffle_epi8(high_kinds, high),
                                           _mm256_shuffle_epi8(low_kinds, low));
    return {kinds, low};
  }

  // The kinds that place `at` of a code's eight must have one of: a digit's, no digit and no x
  // for the byte after the code (an x would make a lone 0 a prefix), and past it any.
  static constexpr char kind_wanted(unsigned digits, unsigned at) {
    return at < digits ? digit_kinds : at == digits ? other_kinds : static_cast<char>(-1);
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

  // 0xff in each byte that lacks every kind wanted of it.
  GROVIN_AVX2 static __m256i lacking(__m256i kinds, __m256i wanted) {
    return _mm256_cmpeq_epi8(_mm256_and_si256(kinds, wanted), _mm256_setzero_si256());
  }

  // The codes of four lines, from the first eight bytes after each marker (lines k and k + 1 of
  // each half of eight): 0 in every byte of `wrong` when all four hold the format, and each
  // value in the low 32 bits of a 64-bit lane.
  struct four {
    __m256i wrong;
    __m256i values;
  };

  template <unsigned digits>
  GROVIN_AVX2 static four read_four(const char *code, const uint32_t *offsets, int k) {
    const __m256i a = judge_avx2::load_lines(code, offsets, k);
    const __m256i b = judge_avx2::load_lines(code, offsets, k + 1);
    const code_bytes bytes = read_bytes(_mm256_unpacklo_epi64(a, b));
    __m256i wrong = lacking(bytes.kinds, kinds_wanted<digits>());
    if constexpr (digits == 8) {
      const __m256i ninth = read_bytes(_mm256_unpackhi_epi64(a, b)).kinds;
      wrong = _mm256_or_si256(wrong, lacking(ninth, kinds_wanted<0>()));
    }
    // Pairs of digits into bytes, the first the high nibble, then the four bytes first to last,
    // and the bytes past the code shifted out.
    const __m256i values =
        _mm256_add_epi8(bytes.low, _mm256_and_si256(bytes.kinds, _mm256_set1_epi8(letter)));
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi16(1 << 8 | 16));
    const __m256i eight = _mm256_shuffle_epi8(
        pairs, _mm256_setr_epi8(6, 4, 2, 0, -1, -1, -1, -1, 14, 12, 10, 8, -1, -1, -1, -1, 6, 4, 2,
                                0, -1, -1, -1, -1, 14, 12, 10, 8, -1, -1, -1, -1));
    return {wrong, _mm256_srli_epi64(eight, 4 * (8 - digits))};
  }

  // The marker's bytes of two lines, each in a 128-bit half, and the bytes of a half that are
  // the marker's.
  GROVIN_AVX2 static __m256i two_markers() {
    alignas(32) static constexpr char marker[33] = "/* start TP 0x\xff\xff/* start TP 0x\xff\xff";
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(marker));
  }
  GROVIN_AVX2 static __m256i marker_places() {
    return _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, -1, -1,
                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0);
  }

  // Whether all eight lines hold the format; if so, bit k of `selected` says whether line k's
  // block is kept.
  template <unsigned digits>
  GROVIN_AVX2 static bool judge_eight(const char *base, const uint32_t *offsets,
                                      const code_index &index, uint32_t &selected) {
    const char *code = base + start_marker.size();
    const four first = read_four<digits>(code, offsets, 0);
    const four second = read_four<digits>(code, offsets, 2);
    __m256i same = _mm256_set1_epi8(-1);
    for (int k = 0; k < 4; ++k)
      same = _mm256_and_si256(
          same, _mm256_cmpeq_epi8(judge_avx2::load_lines(base, offsets, k), two_markers()));
    const __m256i wrong = _mm256_or_si256(_mm256_or_si256(first.wrong, second.wrong),
                                          _mm256_andnot_si256(same, marker_places()));
    if (!_mm256_testz_si256(wrong, wrong))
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
