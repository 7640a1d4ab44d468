// Start lines judged sixteen at a time with AVX2, in halves of eight: each marker and each code's
// first 16 bytes in a 128-bit half of a vector, two lines a vector; then each code in a 64-bit
// lane, and its value in a 32-bit lane a line for the one gather from the index.
#pragma once

#include <immintrin.h>

#include "avx2.h"
#include "portable_judge.h"

struct judge_avx2 {
  GROVIN_AVX2 static __m128i load_half(const char *at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
  }

  GROVIN_AVX2 static __m256i load_two(const char *low, const char *high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load_half(low)), load_half(high), 1);
  }

  // The 16 bytes at `from` in lines k and k + 4 of eight.
  GROVIN_AVX2 static __m256i load_lines(const char *from, const uint32_t *offsets, int k) {
    return load_two(from + offsets[k], from + offsets[k + 4]);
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
  GROVIN_AVX2 static __m256i markers(const char *base, const uint32_t *offsets) {
    const __m256i pack01 = _mm256_packs_epi32(marker_bytes(base + offsets[0], base + offsets[4]),
                                              marker_bytes(base + offsets[1], base + offsets[5]));
    const __m256i pack23 = _mm256_packs_epi32(marker_bytes(base + offsets[2], base + offsets[6]),
                                              marker_bytes(base + offsets[3], base + offsets[7]));
    return _mm256_cmpeq_epi32(_mm256_packs_epi16(pack01, pack23), _mm256_set1_epi32(-1));
  }

  // What each byte after the marker is, as bits that two nibble tables give: the high nibble's
  // bits and the low nibble's, and-ed, leave 0x02 for a decimal digit, 0x04 more for '0', 0x09
  // for a letter digit of either case, 0x10 for 'x' or 'X', 0x20 for a line end, and 0 for the
  // rest. So a byte is a digit when its low four bits are not all 0, and its value is its own
  // low four bits plus its bits and 9.
  static constexpr char digit = 0x02;
  static constexpr char zero = 0x04;
  static constexpr char letter = 0x09;
  static constexpr char x = 0x10;
  static constexpr char line_end = 0x20;

  struct code_bytes {
    __m256i kinds;
    __m256i others; // 0xff for each byte that is no digit
    __m256i low;    // the low four bits of each byte
  };

  GROVIN_AVX2 static code_bytes read_bytes(__m256i text) {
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
    const __m256i no_digit =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    return {kinds, _mm256_shuffle_epi8(no_digit, kinds), low};
  }

  // 0xffff in the low 16 bits of each 64-bit lane whose code begins with "0x" or "0X"; the
  // other words are not used. A constant of one 64-bit word is read from memory, where one of a
  // 16-bit word is built in a register at every batch.
  GROVIN_AVX2 static __m256i zero_x(__m256i kinds) {
    return _mm256_cmpeq_epi16(kinds, _mm256_set1_epi64x(x << 8 | (digit | zero)));
  }

  // Four codes, a 64-bit lane each, from the first eight bytes after their markers: the value in
  // the low 32 bits, and in the low byte 0xff: of `rare` when the code is not usual (no digit
  // first, or a 0x prefix after the marker's), of `ended` when the line ends right after the
  // marker, and of `eight_digits` when all eight bytes are digits, which a ninth would make odd.
  struct four {
    __m256i values;
    __m256i rare;
    __m256i ended;
    __m256i eight_digits;
  };

  // The codes of the lines in the low 64 bits of each 128-bit half of `a` and of `b`. A code's
  // eight bytes are read as eight digits, then shifted right by four bits for each byte from the
  // first that is no digit.
  GROVIN_AVX2 static four read_four(__m256i a, __m256i b) {
    const code_bytes bytes = read_bytes(_mm256_unpacklo_epi64(a, b));
    const __m256i values =
        _mm256_add_epi8(bytes.low, _mm256_and_si256(bytes.kinds, _mm256_set1_epi8(9)));
    // Adding the lowest 0xff byte to its negation carries through every byte above it.
    const __m256i tail =
        _mm256_or_si256(bytes.others, _mm256_sub_epi64(_mm256_setzero_si256(), bytes.others));
    const __m256i shift =
        _mm256_sad_epu8(_mm256_and_si256(tail, _mm256_set1_epi8(4)), _mm256_setzero_si256());
    // Pairs of digits into bytes, the first the high nibble, then the four bytes first to last.
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi16(1 << 8 | 16));
    const __m256i eight = _mm256_shuffle_epi8(
        pairs, _mm256_setr_epi8(6, 4, 2, 0, -1, -1, -1, -1, 14, 12, 10, 8, -1, -1, -1, -1, 6, 4, 2,
                                0, -1, -1, -1, -1, 14, 12, 10, 8, -1, -1, -1, -1));
    const __m256i prefix = zero_x(bytes.kinds);
    return {_mm256_srlv_epi64(eight, shift), _mm256_or_si256(bytes.others, prefix),
            _mm256_cmpeq_epi8(bytes.kinds, _mm256_set1_epi8(line_end)),
            _mm256_cmpeq_epi64(bytes.others, _mm256_setzero_si256())};
  }

  // The lanes of a four that are odd, and those that hold no code, in the sign bit of the low 32
  // bits of each 64-bit lane: read_four's lines, read again with the byte after their eighth.
  struct rare_lanes {
    __m256i odd;
    __m256i none;
  };

  GROVIN_AVX2 static rare_lanes read_rare(__m256i a, __m256i b) {
    const code_bytes bytes = read_bytes(_mm256_unpacklo_epi64(a, b));
    const __m256i ninth_digit = _mm256_andnot_si256(read_bytes(_mm256_unpackhi_epi64(a, b)).others,
                                                    _mm256_set1_epi64x(0xff));
    const __m256i ended = _mm256_cmpeq_epi8(bytes.kinds, _mm256_set1_epi8(line_end));
    const __m256i prefix = zero_x(bytes.kinds);
    const __m256i long_code =
        _mm256_and_si256(_mm256_cmpeq_epi64(bytes.others, _mm256_setzero_si256()), ninth_digit);
    // No digit first is odd but for a line end, which is no code (dropped).
    const __m256i odd = _mm256_or_si256(_mm256_andnot_si256(ended, bytes.others),
                                        _mm256_or_si256(prefix, long_code));
    return {_mm256_slli_epi32(odd, 24), _mm256_slli_epi32(bytes.others, 24)};
  }

  // The 32-bit lanes 0 and 2 of each 128-bit half of a and then b: the lines in their order.
  GROVIN_AVX2 static __m256i low_lanes(__m256i a, __m256i b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
  }

  GROVIN_AVX2 static uint32_t signs(__m256i v) {
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(v)));
  }

  // 0xff in the low byte of each 32-bit lane k whose line has a digit as the ninth byte after
  // its marker. Loaded afresh, so that judge_eight need not keep its vectors of text for it: the
  // 16 bytes from four before the code, within judge_reach, whose last word begins at the ninth.
  GROVIN_AVX2 static __m256i ninth_digits(const char *code, const uint32_t *offsets) {
    const char *from = code + 8 - 12;
    const __m256i lanes01 =
        _mm256_unpackhi_epi32(load_lines(from, offsets, 0), load_lines(from, offsets, 1));
    const __m256i lanes23 =
        _mm256_unpackhi_epi32(load_lines(from, offsets, 2), load_lines(from, offsets, 3));
    return ~read_bytes(_mm256_unpackhi_epi64(lanes01, lanes23)).others;
  }

  // The odd lanes and those with no code of eight lines, loaded afresh and out of line: the rare
  // batch that needs them pays for the call, and judge_eight keeps fewer vectors.
  struct rare_answers {
    uint32_t odd;
    uint32_t none;
  };

  __attribute__((noinline)) GROVIN_AVX2 static rare_answers
  read_rare_eight(const char *code, const uint32_t *offsets) {
    const rare_lanes first = read_rare(load_lines(code, offsets, 0), load_lines(code, offsets, 1));
    const rare_lanes second = read_rare(load_lines(code, offsets, 2), load_lines(code, offsets, 3));
    return {signs(low_lanes(first.odd, second.odd)), signs(low_lanes(first.none, second.none))};
  }

  // Bit k set when the code of lane k, one of `large`, is selected.
  GROVIN_AVX2 static uint32_t look_up_large(const code_index &index, __m256i codes,
                                            uint32_t large) {
    // An empty set has no bitmap, and its one word of bits is all zeros.
    const int last = static_cast<int>(index.bitmap_bits == 0 ? 0 : index.bitmap_bits - 1);
    const __m256i offsets = _mm256_sub_epi32(codes, _mm256_set1_epi32(index.lowest));
    const __m256i clamped = _mm256_min_epu32(offsets, _mm256_set1_epi32(last));
    const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int *>(index.bitmap.data()),
                                                 _mm256_srli_epi32(clamped, 5), 4);
    const __m256i bits = _mm256_srlv_epi32(words, _mm256_and_si256(clamped, _mm256_set1_epi32(31)));
    const uint32_t inside = signs(_mm256_cmpeq_epi32(clamped, offsets));
    uint32_t selected = signs(_mm256_slli_epi32(bits, 31)) & inside & large;
    // Past the bitmap, only codes between the lowest and the highest selected need the ranges.
    const uint32_t beyond =
        signs(_mm256_or_si256(_mm256_cmpgt_epi32(codes, _mm256_set1_epi32(index.highest)),
                              _mm256_cmpgt_epi32(_mm256_set1_epi32(index.lowest), codes)));
    if (uint32_t left = large & ~inside & ~beyond) {
      alignas(32) int32_t values[8];
      _mm256_store_si256(reinterpret_cast<__m256i *>(values), codes);
      for (; left != 0; left &= left - 1) {
        const auto k = static_cast<unsigned>(__builtin_ctz(left));
        selected |= uint32_t{code_index_search(index, values[k])} << k;
      }
    }
    return selected;
  }

  // Eight lines: lines k and k + 4 share a vector, so that the lanes come out in the lines' order.
  GROVIN_AVX2 static batch_verdict judge_eight(const char *base, const uint32_t *offsets,
                                               const code_index &index) {
    const __m256i marked = markers(base, offsets);
    const uint32_t starts = signs(marked);
    const char *code = base + start_marker.size();
    const four first = read_four(load_lines(code, offsets, 0), load_lines(code, offsets, 1));
    const four second = read_four(load_lines(code, offsets, 2), load_lines(code, offsets, 3));
    const __m256i values = low_lanes(first.values, second.values);
    // Every lane is looked up in the byte table at its low 16 bits; the larger codes are asked
    // again in the bitmap, and the few within the ranges but past the bitmap each alone.
    const __m256i low = _mm256_blend_epi16(values, _mm256_setzero_si256(), 0xaa);
    const __m256i bytes =
        _mm256_i32gather_epi32(reinterpret_cast<const int *>(index.low.data()), low, 1);
    uint32_t selected = signs(_mm256_slli_epi32(bytes, 31));
    uint32_t odd = 0;
    uint32_t none = 0;
    // The rare lanes are a line end after the marker (no code: dropped), and eight digits, usual
    // when no ninth follows; any other rare lane, and a ninth digit, has each lane told apart.
    const __m256i rare = _mm256_and_si256(low_lanes(first.rare, second.rare), marked);
    const __m256i eight_digits =
        _mm256_and_si256(low_lanes(first.eight_digits, second.eight_digits), marked);
    const __m256i low_bytes = _mm256_set1_epi32(0xff);
    if (__builtin_expect(!_mm256_testz_si256(_mm256_or_si256(rare, eight_digits), low_bytes), 0)) {
      const __m256i ended = _mm256_and_si256(low_lanes(first.ended, second.ended), rare);
      if (_mm256_testz_si256(_mm256_andnot_si256(ended, rare), low_bytes) &&
          _mm256_testz_si256(_mm256_and_si256(eight_digits, low_bytes),
                             ninth_digits(code, offsets))) {
        none = signs(_mm256_slli_epi32(ended, 24));
      } else {
        const rare_answers answers = read_rare_eight(code, offsets);
        odd = answers.odd & starts;
        none = answers.none;
      }
    }
    selected &= ~none;
    if (const uint32_t large = ~signs(_mm256_cmpeq_epi32(low, values)) & starts & ~(odd | none))
      selected = (selected & ~large) | look_up_large(index, values, large);
    return {starts, selected & starts, odd};
  }

  // Sixteen lines as two halves of eight; a second half of copies of the last line is not read.
  static constexpr size_t lanes = 16;

  GROVIN_AVX2 static batch_verdict judge(const char *base, const uint32_t *offsets, size_t count,
                                         const code_index &index) {
    const batch_verdict first = judge_eight(base, offsets, index);
    if (count <= 8)
      return first;
    const batch_verdict second = judge_eight(base, offsets + 8, index);
    return {first.starts | second.starts << 8, first.selected | second.selected << 8,
            first.odd | second.odd << 8};
  }
};
