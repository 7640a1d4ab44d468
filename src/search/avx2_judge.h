// Start lines judged sixteen at a time with AVX2, in halves of eight: each marker and each code's
// first 16 bytes in a 128-bit half of a vector, two lines a vector; then each code in a 64-bit
// lane, and its value in a 32-bit lane a line for the one gather from the index.
#pragma once

#include <immintrin.h>

#include "avx2.h"
#include "portable_judge.h"

struct judge_avx2 {
  static constexpr const char *name = "avx2";

  GROVIN_AVX2 static __m128i load_half(const char *at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
  }

  GROVIN_AVX2 static __m256i load_two(const char *low, const char *high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load_half(low)), load_half(high), 1);
  }

  // 0xff in each byte of the 16 at each of the two lines that is the marker's, or past it.
  GROVIN_AVX2 static __m256i marker_bytes(const char *low_line, const char *high_line) {
    const __m256i marker = _mm256_broadcastsi128_si256(load_half("/* start TP 0x\xff\xff"));
    const __m256i past =
        _mm256_broadcastsi128_si256(_mm_set_epi8(-1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    return _mm256_or_si256(_mm256_cmpeq_epi8(load_two(low_line, high_line), marker), past);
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

  // What each byte after the marker is, as bits that two nibble tables give: the high nibble's
  // bits and the low nibble's, and-ed, leave 0x40 for a decimal digit, 0x29 for a letter digit of
  // either case, 0x10 more for '0', 0x02 for 'x' or 'X', 0x04 for a line end, and 0 for the rest.
  // So a byte is a digit when its bits are 0x20 or more, and its value is its low nibble plus
  // its bits and 9.
  static constexpr char digit = 0x40;
  static constexpr char letter = 0x29;
  static constexpr char zero = 0x10;
  static constexpr char x = 0x02;
  static constexpr char line_end = 0x04;

  // The bits, the values, and 0xff where a byte or the one after it is no digit, of the 16 bytes
  // after each of two lines' markers.
  struct code_bytes {
    __m256i kinds;
    __m256i values;
    __m256i stops;
  };

  GROVIN_AVX2 static code_bytes read_bytes(const char *low_code, const char *high_code) {
    const __m256i text = load_two(low_code, high_code);
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i low = _mm256_and_si256(text, nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(text, 4), nibble);
    const __m256i high_kinds = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(line_end, 0, 0, digit | zero, letter, x, letter, x, 0, 0, 0, 0, 0, 0, 0, 0));
    const char both = digit | letter;
    const __m256i low_kinds = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(digit | zero, both, both, both, both, both, both, digit, digit | x, digit,
                      line_end, 0, 0, 0, 0, 0));
    const __m256i kinds = _mm256_and_si256(_mm256_shuffle_epi8(high_kinds, high),
                                           _mm256_shuffle_epi8(low_kinds, low));
    const __m256i values = _mm256_add_epi8(low, _mm256_and_si256(kinds, _mm256_set1_epi8(9)));
    const __m256i others = _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), kinds);
    return {kinds, values, _mm256_or_si256(others, _mm256_bsrli_epi128(others, 1))};
  }

  // Four codes, a 64-bit lane each: the value in the low 32 bits, and in the sign bit of the low
  // 32 bits whether the line is odd (left to the one reader) and whether it holds no code.
  struct four {
    __m256i values;
    __m256i odd;
    __m256i none;
  };

  // The codes of the lines in the low 64 bits of each 128-bit half of `a` and of `b`. A code's
  // first eight bytes are read as eight digits, then shifted right by four bits for each byte
  // from the one after its last digit: `stops` marks the bytes from its last digit on.
  GROVIN_AVX2 static four read_four(const code_bytes &a, const code_bytes &b) {
    const __m256i kinds = _mm256_unpacklo_epi64(a.kinds, b.kinds);
    const __m256i stops = _mm256_unpacklo_epi64(a.stops, b.stops);
    // Adding the lowest 0xff byte to its negation carries through every byte above it.
    const __m256i tail = _mm256_or_si256(stops, _mm256_sub_epi64(_mm256_setzero_si256(), stops));
    // 4 for each marked byte but the eighth, whose 4 the sum takes away: 4 for each byte after
    // the last digit.
    const __m256i shift = _mm256_sad_epu8(_mm256_and_si256(tail, _mm256_set1_epi8(4)),
                                          _mm256_set1_epi64x(int64_t{4} << 56));
    // Pairs of digits into bytes, the first the high nibble, then the four bytes first to last.
    const __m256i pairs = _mm256_maddubs_epi16(_mm256_unpacklo_epi64(a.values, b.values),
                                               _mm256_set1_epi16(1 << 8 | 16));
    const __m256i eight = _mm256_shuffle_epi8(
        pairs, _mm256_setr_epi8(6, 4, 2, 0, -1, -1, -1, -1, 14, 12, 10, 8, -1, -1, -1, -1, 6, 4, 2,
                                0, -1, -1, -1, -1, 14, 12, 10, 8, -1, -1, -1, -1));
    // No digit at all, a 0x prefix after the marker's, or nine digits or more (no stop in the
    // first eight bytes): the one reader's. A line end after the marker is no code, and not odd.
    const __m256i none = _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), kinds);
    const __m256i ended = _mm256_cmpeq_epi8(kinds, _mm256_set1_epi8(line_end));
    const __m256i prefix = _mm256_cmpeq_epi16(kinds, _mm256_set1_epi16(x << 8 | (digit | zero)));
    const __m256i long_code = _mm256_cmpeq_epi64(stops, _mm256_setzero_si256());
    const __m256i odd =
        _mm256_or_si256(_mm256_andnot_si256(ended, none), _mm256_or_si256(prefix, long_code));
    return {_mm256_srlv_epi64(eight, shift), _mm256_slli_epi32(odd, 24),
            _mm256_slli_epi32(none, 24)};
  }

  // The 32-bit lanes 0 and 2 of each 128-bit half of a and then b: the lines in their order.
  GROVIN_AVX2 static __m256i low_lanes(__m256i a, __m256i b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
  }

  GROVIN_AVX2 static uint32_t signs(__m256i v) {
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(v)));
  }

  // Eight lines: lines k and k + 4 share a vector, so that the lanes come out in the lines' order.
  GROVIN_AVX2 static batch_verdict judge_eight(const char *base, const uint32_t *at,
                                               const code_index &index) {
    const uint32_t starts = signs(markers(base, at));
    const char *code = base + start_marker.size();
    const four first =
        read_four(read_bytes(code + at[0], code + at[4]), read_bytes(code + at[1], code + at[5]));
    const four second =
        read_four(read_bytes(code + at[2], code + at[6]), read_bytes(code + at[3], code + at[7]));
    const __m256i values = low_lanes(first.values, second.values);
    const uint32_t odd = signs(low_lanes(first.odd, second.odd)) & starts;
    const uint32_t none = signs(low_lanes(first.none, second.none));
    // Every lane is looked up in the byte table, the larger codes at its last byte, and those
    // are asked again, each alone.
    const __m256i low = _mm256_min_epu32(values, _mm256_set1_epi32(0xffff));
    const __m256i bytes =
        _mm256_i32gather_epi32(reinterpret_cast<const int *>(index.low.data()), low, 1);
    uint32_t selected = signs(_mm256_slli_epi32(bytes, 31)) & ~none;
    if (uint32_t large = ~signs(_mm256_cmpeq_epi32(low, values)) & starts & ~(odd | none)) {
      alignas(32) uint32_t codes[8];
      _mm256_store_si256(reinterpret_cast<__m256i *>(codes), values);
      selected &= ~large;
      for (; large != 0; large &= large - 1) {
        const auto k = static_cast<unsigned>(__builtin_ctz(large));
        selected |= uint32_t{code_index_contains(index, static_cast<int32_t>(codes[k]))} << k;
      }
    }
    return {starts, selected & starts, odd};
  }

  // Sixteen lines as two halves of eight; a second half of copies of the last line is not read.
  static constexpr size_t lanes = 16;

  GROVIN_AVX2 static batch_verdict judge(const char *base, const uint32_t *at, size_t lines,
                                         const code_index &index) {
    const batch_verdict first = judge_eight(base, at, index);
    if (lines <= 8)
      return first;
    const batch_verdict second = judge_eight(base, at + 8, index);
    return {first.starts | second.starts << 8, first.selected | second.selected << 8,
            first.odd | second.odd << 8};
  }
};
