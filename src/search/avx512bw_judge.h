// Start lines judged sixteen at a time with AVX-512BW: each marker in a 128-bit quarter of a
// vector, and the four digits, the byte after them and the code's byte in the index gathered, a
// 32-bit lane a line, all sixteen in one vector.
#pragma once

#include <immintrin.h>

#include "avx512bw.h"
#include "portable_judge.h"

struct judge_avx512bw {
  static constexpr const char *name = "avx512bw";
  static constexpr size_t lanes = 16;

  GROVIN_AVX512BW static __m128i load_quarter(const char *at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
  }

  // 0xff in each byte of the 16 at each of the four lines that is the marker's, or past it.
  GROVIN_AVX512BW static __m512i marker_bytes(const char *base, const uint32_t *at) {
    __m512i lines = _mm512_castsi128_si512(load_quarter(base + at[0]));
    lines = _mm512_inserti32x4(lines, load_quarter(base + at[4]), 1);
    lines = _mm512_inserti32x4(lines, load_quarter(base + at[8]), 2);
    lines = _mm512_inserti32x4(lines, load_quarter(base + at[12]), 3);
    const __m512i marker =
        _mm512_maskz_broadcast_i32x4(0xffff, load_quarter("/* start TP 0x\xff\xff"));
    // The marker's 14 bytes of each quarter, and not the two past it.
    constexpr __mmask64 past = 0xc000c000c000c000;
    return _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(lines, marker) | past);
  }

  // Bit k set when line k holds the marker. As in the AVX2 judge, a 32-bit lane of all ones packs
  // into a 16-bit one of all ones and no other does, and likewise into a byte; lines k, k + 4,
  // k + 8 and k + 12 share a vector, so that the packs leave the lines in their order.
  GROVIN_AVX512BW static __mmask16 markers(const char *base, const uint32_t *at) {
    const __m512i pack01 = _mm512_packs_epi32(marker_bytes(base, at), marker_bytes(base, at + 1));
    const __m512i pack23 =
        _mm512_packs_epi32(marker_bytes(base, at + 2), marker_bytes(base, at + 3));
    return _mm512_cmpeq_epi32_mask(_mm512_packs_epi16(pack01, pack23), _mm512_set1_epi32(-1));
  }

  // Only four capital digits and a byte below '0' are usual here; every other code is odd.
  GROVIN_AVX512BW static batch_verdict judge(const char *base, const uint32_t *at, size_t /*lines*/,
                                             const code_index &index) {
    const uint8_t *low = index.low.data();
    const __m512i offsets = _mm512_loadu_si512(at);
    const __mmask16 marked = markers(base, at);
    const char *code = base + start_marker.size();
    const __m512i digits =
        _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xffff, offsets, code, 1);
    const __m512i after =
        _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xffff, offsets, code + 4, 1);
    // A digit's value is its low four bits, plus 9 for a letter. Only the characters of
    // "0123456789ABCDEF" give back their own character from their value.
    const __m512i letters =
        _mm512_maskz_set1_epi8(_mm512_cmpgt_epi8_mask(digits, _mm512_set1_epi8('9')), 9);
    const __m512i values =
        _mm512_add_epi8(_mm512_and_si512(digits, _mm512_set1_epi8(0x0f)), letters);
    const __m512i characters =
        _mm512_maskz_broadcast_i32x4(0xffff, load_quarter("0123456789ABCDEF"));
    const __mmask16 four_digits = _mm512_cmpeq_epi32_mask(
        _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(characters, values), digits)),
        _mm512_set1_epi32(-1));
    // The byte after the code is below '0', or 0x80 or more, which compares as negative.
    const __mmask16 ended = _mm512_test_epi32_mask(
        _mm512_movm_epi8(_mm512_cmpgt_epi8_mask(_mm512_set1_epi8('0'), after)),
        _mm512_set1_epi32(0xff));
    const __mmask16 usual = four_digits & ended;
    const __m512i codes =
        _mm512_madd_epi16(_mm512_maddubs_epi16(values, _mm512_set1_epi16(1 << 8 | 16)),
                          _mm512_set1_epi32(1 << 16 | 256));
    // Only lanes of four digits are looked up: any other may be past the index's end.
    const __m512i bytes = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), usual, codes, low, 1);
    return {marked, _mm512_test_epi32_mask(bytes, _mm512_set1_epi32(1)),
            static_cast<uint32_t>(marked & ~usual & 0xffff)};
  }
};
