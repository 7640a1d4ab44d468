// Start lines judged sixteen at a time with AVX2, in halves of eight: each marker in a 128-bit half
// of a vector, and the four digits, the byte after them and the code's byte in the index gathered,
// a 32-bit lane a line.
#pragma once

#include <immintrin.h>

#include "avx2.h"
#include "portable_judge.h"

struct judge_avx2 {
  static constexpr const char *name = "avx2";

  GROVIN_AVX2 static __m128i load_half(const char *at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
  }

  // 0xff in each byte of the 16 at each of the two lines that is the marker's, or past it.
  GROVIN_AVX2 static __m256i marker_bytes(const char *low_line, const char *high_line) {
    const __m256i lines = _mm256_inserti128_si256(_mm256_castsi128_si256(load_half(low_line)),
                                                  load_half(high_line), 1);
    const __m256i marker = _mm256_broadcastsi128_si256(load_half("/* start TP 0x\xff\xff"));
    const __m256i past =
        _mm256_broadcastsi128_si256(_mm_set_epi8(-1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    return _mm256_or_si256(_mm256_cmpeq_epi8(lines, marker), past);
  }

  // All ones in each 32-bit lane k whose line holds the marker. A 32-bit lane of all ones packs
  // into a 16-bit one of all ones and no other does, and likewise into a byte, so that two packs
  // leave each line's four words of bytes in one 32-bit lane, in the lines' order.
  GROVIN_AVX2 static __m256i markers(const char *base, const uint32_t *at) {
    const __m256i pack01 = _mm256_packs_epi32(marker_bytes(base + at[0], base + at[4]),
                                              marker_bytes(base + at[1], base + at[5]));
    const __m256i pack23 = _mm256_packs_epi32(marker_bytes(base + at[2], base + at[6]),
                                              marker_bytes(base + at[3], base + at[7]));
    return _mm256_cmpeq_epi32(_mm256_packs_epi16(pack01, pack23), _mm256_set1_epi32(-1));
  }

  // The answers of eight lines as the sign bits of three vectors: the lines that hold the marker,
  // those of them whose code is not of the usual shape, and the selected ones.
  struct eight {
    __m256i marked;
    __m256i odd;
    __m256i selected;
  };

  GROVIN_AVX2 static eight judge_eight(const char *base, const uint32_t *at, const uint8_t *low) {
    const __m256i offsets = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
    const __m256i marked = markers(base, at);
    const char *code = base + start_marker.size();
    const __m256i digits = _mm256_i32gather_epi32(reinterpret_cast<const int *>(code), offsets, 1);
    const __m256i after =
        _mm256_i32gather_epi32(reinterpret_cast<const int *>(code + 4), offsets, 1);
    // A digit's value is its low four bits, plus 9 for a letter. Only the characters of
    // "0123456789ABCDEF" give back their own character from their value, which takes the
    // capitals that trace writers print; any other shape goes to the one reader.
    const __m256i letters =
        _mm256_and_si256(_mm256_cmpgt_epi8(digits, _mm256_set1_epi8('9')), _mm256_set1_epi8(9));
    const __m256i values =
        _mm256_add_epi8(_mm256_and_si256(digits, _mm256_set1_epi8(0x0f)), letters);
    const __m256i characters = _mm256_broadcastsi128_si256(load_half("0123456789ABCDEF"));
    const __m256i four_digits = _mm256_cmpeq_epi32(
        _mm256_cmpeq_epi8(_mm256_shuffle_epi8(characters, values), digits), _mm256_set1_epi32(-1));
    // A byte below '0' ends the code: a blank, a line end, '*' or '+', and so does any byte from
    // 0x80 up, which compares as negative. The first byte's answer is moved to the sign bit.
    const __m256i ended = _mm256_slli_epi32(_mm256_cmpgt_epi8(_mm256_set1_epi8('0'), after), 24);
    const __m256i usual = _mm256_and_si256(four_digits, ended);
    // The first digit the most significant: pairs of digits into bytes, then the two into a code.
    const __m256i codes =
        _mm256_madd_epi16(_mm256_maddubs_epi16(values, _mm256_set1_epi16(1 << 8 | 16)),
                          _mm256_set1_epi32(1 << 16 | 256));
    // Only lanes of four digits are looked up: any other may be past the index's end.
    const __m256i bytes = _mm256_mask_i32gather_epi32(
        _mm256_setzero_si256(), reinterpret_cast<const int *>(low), codes, usual, 1);
    return {marked, _mm256_andnot_si256(usual, marked), _mm256_slli_epi32(bytes, 31)};
  }

  GROVIN_AVX2 static uint32_t signs(__m256i v) {
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(v)));
  }

  // Sixteen lines as two halves of eight, which share the loop's work on the answers.
  static constexpr size_t lanes = 16;

  GROVIN_AVX2 static batch_verdict judge(const char *base, const uint32_t *at, const uint8_t *low) {
    const eight first = judge_eight(base, at, low);
    const eight second = judge_eight(base, at + 8, low);
    return {signs(first.marked) | signs(second.marked) << 8,
            signs(first.selected) | signs(second.selected) << 8,
            signs(_mm256_or_si256(first.odd, second.odd)) == 0};
  }
};
