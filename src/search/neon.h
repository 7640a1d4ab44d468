// The search with NEON, which every aarch64 CPU has: a chunk of 64 bytes as four vectors of 16.
#pragma once

#include <arm_neon.h>

#include "portable.h"

struct search_neon {
  static constexpr const char *name = "neon";

  static uint8x16_t load(const char *at) { return vld1q_u8(reinterpret_cast<const uint8_t *>(at)); }

  static uint8x16_t equal(const char *at, char c) {
    return vceqq_u8(load(at), vdupq_n_u8(static_cast<uint8_t>(c)));
  }

  // Four bits for each byte of v, in order, as NEON has no byte mask: 0xf where a byte is 0xff.
  static uint64_t nibbles(uint8x16_t v) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(v), 4)), 0);
  }

  static uint8x16_t quarter_pairs(const char *at) {
    return vandq_u8(equal(at, '\n'), equal(at + 1, '/'));
  }

  // One bit a byte: byte i keeps bit i % 8, and three rounds of pairwise adds sum each eight
  // bytes into one, in order.
  static uint64_t bits_of(const uint8x16_t (&quarter)[4]) {
    const uint8x16_t weights = vreinterpretq_u8_u64(vdupq_n_u64(0x8040201008040201));
    const uint8x16_t sum01 =
        vpaddq_u8(vandq_u8(quarter[0], weights), vandq_u8(quarter[1], weights));
    const uint8x16_t sum23 =
        vpaddq_u8(vandq_u8(quarter[2], weights), vandq_u8(quarter[3], weights));
    const uint8x16_t sum = vpaddq_u8(sum01, sum23);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(sum, sum)), 0);
  }

  static uint64_t pairs(const char *chunk) {
    uint8x16_t quarter[4];
    for (size_t k = 0; k < 4; ++k)
      quarter[k] = quarter_pairs(chunk + 16 * k);
    // Most chunks hold not even a line that begins with '/': one test for all four.
    if (nibbles(vorrq_u8(vorrq_u8(quarter[0], quarter[1]), vorrq_u8(quarter[2], quarter[3]))) == 0)
      return 0;
    return bits_of(quarter);
  }

  // Every chunk with a pair is narrowed: with four vectors a chunk, narrowing costs little.
  static uint64_t narrow(const char *chunk, uint64_t pairs) {
    if (pairs == 0)
      return 0;
    uint8x16_t quarter[4];
    for (size_t k = 0; k < 4; ++k) {
      quarter[k] = quarter_pairs(chunk + 16 * k);
      for (size_t j = 1; j < candidate_tail_size; ++j)
        quarter[k] = vandq_u8(quarter[k], equal(chunk + 16 * k + 1 + j, candidate_tail[j]));
    }
    return bits_of(quarter);
  }

  static uint64_t candidates(const char *chunk, const char * /*end*/) {
    return narrow(chunk, pairs(chunk));
  }

  // 0xff in each byte of v that belongs to the run.
  template <byte_run run> static uint8x16_t in_run(uint8x16_t v) {
    if constexpr (run == byte_run::blanks)
      return vorrq_u8(vceqq_u8(v, vdupq_n_u8(' ')),
                      vbicq_u8(vcleq_u8(vsubq_u8(v, vdupq_n_u8('\t')), vdupq_n_u8('\r' - '\t')),
                               vceqq_u8(v, vdupq_n_u8('\n'))));
    else if constexpr (run == byte_run::zeros)
      return vceqq_u8(v, vdupq_n_u8('0'));
    else
      return vorrq_u8(
          vcleq_u8(vsubq_u8(v, vdupq_n_u8('0')), vdupq_n_u8(9)),
          vcleq_u8(vsubq_u8(vorrq_u8(v, vdupq_n_u8(0x20)), vdupq_n_u8('a')), vdupq_n_u8(5)));
  }

  template <byte_run run> static const char *skip(const char *at, const char *end) {
    for (; end - at >= 16; at += 16)
      if (const uint64_t out = ~nibbles(in_run<run>(load(at))))
        return at + __builtin_ctzll(out) / 4;
    return search_bytes::skip<run>(at, end);
  }

  static uint32_t trailing_zeros(uint64_t bits) { return portable_trailing_zeros(bits); }
  static uint32_t count_ones(uint64_t bits) { return portable_count_ones(bits); }
};
