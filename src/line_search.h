// Finding the lines that may open a block: a start marker counts only at the start of a line,
// so the only candidates are the '/' bytes that follow a line end, found as the pair "\n/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(GROVIN_PORTABLE)
#define GROVIN_VECTOR_SEARCH 1
#include <immintrin.h>
#elif defined(__aarch64__) && !defined(__ARM_BIG_ENDIAN) && !defined(GROVIN_PORTABLE)
#define GROVIN_NEON_SEARCH 1 // NEON is part of every aarch64 CPU
#include <arm_neon.h>
#endif

// Each method returns the pairs of the 64 positions from chunk: bit i is set when chunk[i] is
// '\n' and chunk[i + 1] is '/'. All give the same bits; all but the byte loop read 65 bytes, so
// they need end - chunk > 64, and the byte loop stops at end.
inline uint64_t pair_bits_portable(const char *chunk, const char *end) {
  uint64_t bits = 0;
  for (int i = 0; i < 64 && chunk + i + 1 < end; ++i)
    if (chunk[i] == '\n' && chunk[i + 1] == '/')
      bits |= uint64_t{1} << i;
  return bits;
}

// Eight bytes at a time in plain C++, for every other CPU.
constexpr uint64_t byte_ones = 0x0101010101010101;

// The word at `at`, its first byte the lowest, whatever the CPU's byte order.
inline uint64_t load_word(const char *at) {
  uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// The top bit of each byte is set where that byte of x is zero, and no other bit is. Adding 0x7f
// to the low seven bits cannot carry out of a byte, so unlike the quicker test for "has a zero
// byte" no byte's result depends on its neighbour's.
inline uint64_t zero_bytes(uint64_t x) {
  const uint64_t low7 = 0x7f * byte_ones;
  return ~(((x & low7) + low7) | x) & 0x80 * byte_ones;
}

// The top bits of the eight bytes, in their order, as the low eight bits: the multiply moves bit
// 8k to 56 + k, and as every partial product lands on a bit of its own, nothing carries.
inline uint64_t gather_top_bits(uint64_t tops) {
  return (tops >> 7) * 0x0102040810204080 >> 56;
}

// The '/' test needs the word shifted down a byte with the byte after it on top: that is the word
// loaded one byte further. A byte of the OR is zero only where both of its bytes match.
inline uint64_t pair_bits_words(const char *chunk, const char * /*end*/) {
  uint64_t pairs[8];
  uint64_t any = 0;
  for (size_t k = 0; k < 8; ++k) {
    const uint64_t here = load_word(chunk + 8 * k);
    const uint64_t after = load_word(chunk + 8 * k + 1);
    pairs[k] = zero_bytes((here ^ '\n' * byte_ones) | (after ^ '/' * byte_ones));
    any |= pairs[k];
  }
  if (any == 0) // most chunks: no pair at all
    return 0;
  uint64_t bits = 0;
  for (size_t k = 0; k < 8; ++k)
    bits |= gather_top_bits(pairs[k]) << 8 * k;
  return bits;
}

#ifdef GROVIN_VECTOR_SEARCH

inline uint64_t sse2_pairs16(const char *at) {
  const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 1));
  return static_cast<uint16_t>(_mm_movemask_epi8(_mm_and_si128(
      _mm_cmpeq_epi8(here, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(next, _mm_set1_epi8('/')))));
}

inline uint64_t pair_bits_sse2(const char *chunk, const char * /*end*/) {
  return sse2_pairs16(chunk) | sse2_pairs16(chunk + 16) << 16 | sse2_pairs16(chunk + 32) << 32 |
         sse2_pairs16(chunk + 48) << 48;
}

__attribute__((target("avx2"))) inline uint64_t avx2_pairs32(const char *at) {
  const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 1));
  return static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8('\n')),
                                            _mm256_cmpeq_epi8(next, _mm256_set1_epi8('/')))));
}

__attribute__((target("avx2"))) inline uint64_t pair_bits_avx2(const char *chunk,
                                                               const char * /*end*/) {
  return avx2_pairs32(chunk) | avx2_pairs32(chunk + 32) << 32;
}

inline bool have_avx2() {
  return __builtin_cpu_supports("avx2");
}

#endif

#ifdef GROVIN_NEON_SEARCH

// 0xff in each byte of the 16 from `at` that holds a pair, 0 in the others.
inline uint8x16_t neon_pairs16(const char *at) {
  const uint8x16_t here = vld1q_u8(reinterpret_cast<const uint8_t *>(at));
  const uint8x16_t next = vld1q_u8(reinterpret_cast<const uint8_t *>(at + 1));
  return vandq_u8(vceqq_u8(here, vdupq_n_u8('\n')), vceqq_u8(next, vdupq_n_u8('/')));
}

inline uint64_t pair_bits_neon(const char *chunk, const char * /*end*/) {
  const uint8x16_t p0 = neon_pairs16(chunk);
  const uint8x16_t p1 = neon_pairs16(chunk + 16);
  const uint8x16_t p2 = neon_pairs16(chunk + 32);
  const uint8x16_t p3 = neon_pairs16(chunk + 48);
  // Most chunks hold no pair: the four ORed together and narrowed to four bits a byte fit one
  // 64-bit lane, for a single test.
  const uint8x16_t any = vorrq_u8(vorrq_u8(p0, p1), vorrq_u8(p2, p3));
  if (vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(any), 4)), 0) == 0)
    return 0;
  // One bit a byte: byte i keeps bit i % 8, and three rounds of pairwise adds sum each eight
  // bytes into one, in order.
  const uint8x16_t weights = vreinterpretq_u8_u64(vdupq_n_u64(0x8040201008040201));
  const uint8x16_t sum01 = vpaddq_u8(vandq_u8(p0, weights), vandq_u8(p1, weights));
  const uint8x16_t sum23 = vpaddq_u8(vandq_u8(p2, weights), vandq_u8(p3, weights));
  const uint8x16_t sum = vpaddq_u8(sum01, sum23);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(sum, sum)), 0);
}

#endif

using pair_method = uint64_t (*)(const char *chunk, const char *end);

// Walks the candidates of [chunk, end) in order, 64 bytes at a time. The walk is written once
// over the method, and the filter compiles it into its loop once per method.
struct slash_walk {
  const char *chunk; // the 64 bytes that `pairs` describes start here
  const char *end;
  uint64_t pairs;
};

// Moves on from the walk's chunk to the first chunk that holds a pair; pairs stays 0 if none.
template <pair_method bits> void walk_find(slash_walk &walk) {
  for (; walk.end - walk.chunk > 64; walk.chunk += 64)
    if ((walk.pairs = bits(walk.chunk, walk.end)) != 0)
      return;
  walk.pairs = pair_bits_portable(walk.chunk, walk.end);
}

template <pair_method bits> slash_walk walk_from(const char *from, const char *end) {
  slash_walk walk{from, end, 0};
  walk_find<bits>(walk);
  return walk;
}

// The next '/' that follows a line end, or end when there is none.
template <pair_method bits> const char *walk_next(slash_walk &walk) {
  if (walk.pairs == 0) {
    walk.chunk += 64;
    if (walk.end - walk.chunk < 2)
      return walk.end;
    walk_find<bits>(walk);
    if (walk.pairs == 0)
      return walk.end;
  }
  const int at = __builtin_ctzll(walk.pairs);
  walk.pairs &= walk.pairs - 1;
  return walk.chunk + at + 1;
}
