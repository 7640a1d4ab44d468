// The search with NEON, which every aarch64 CPU has: a chunk of 64 bytes as four vectors of 16.
#pragma once

#include <arm_neon.h>

#include "portable.h"

namespace neon {

// NEON has no byte mask, so bits() takes a few steps: one test of all four vectors turns most
// chunks away first, and narrowing costs little beside it.
constexpr bool test_none_first = true;
constexpr bool narrow_every_chunk = true;

struct chunk {
  uint8x16_t quarter[4];
};

template <class op> chunk each(const chunk &a, const chunk &b, op apply) {
  return {{apply(a.quarter[0], b.quarter[0]), apply(a.quarter[1], b.quarter[1]),
           apply(a.quarter[2], b.quarter[2]), apply(a.quarter[3], b.quarter[3])}};
}

inline chunk splat(char c) {
  const uint8x16_t v = vdupq_n_u8(static_cast<uint8_t>(c));
  return {{v, v, v, v}};
}

inline chunk load(const char *at) {
  chunk v;
  for (size_t k = 0; k < 4; ++k)
    v.quarter[k] = vld1q_u8(reinterpret_cast<const uint8_t *>(at + 16 * k));
  return v;
}

inline chunk equal(const chunk &v, char c) {
  return each(v, splat(c), [](uint8x16_t x, uint8x16_t y) { return vceqq_u8(x, y); });
}
inline chunk both(const chunk &a, const chunk &b) {
  return each(a, b, [](uint8x16_t x, uint8x16_t y) { return vandq_u8(x, y); });
}
inline chunk either(const chunk &a, const chunk &b) {
  return each(a, b, [](uint8x16_t x, uint8x16_t y) { return vorrq_u8(x, y); });
}
inline chunk but_not(const chunk &a, const chunk &b) {
  return each(a, b, [](uint8x16_t x, uint8x16_t y) { return vbicq_u8(x, y); });
}
inline chunk minus(const chunk &v, char c) {
  return each(v, splat(c), [](uint8x16_t x, uint8x16_t y) { return vsubq_u8(x, y); });
}
inline chunk fold_case(const chunk &v) {
  return either(v, splat(0x20));
}
inline chunk at_most(const chunk &v, char limit) {
  return each(v, splat(limit), [](uint8x16_t x, uint8x16_t y) { return vcleq_u8(x, y); });
}

// One bit a byte: byte i keeps bit i % 8, and three rounds of pairwise adds sum each eight
// bytes into one, in order.
inline uint64_t bits(const chunk &mask) {
  const uint8x16_t weights = vreinterpretq_u8_u64(vdupq_n_u64(0x8040201008040201));
  const uint8x16_t sum01 =
      vpaddq_u8(vandq_u8(mask.quarter[0], weights), vandq_u8(mask.quarter[1], weights));
  const uint8x16_t sum23 =
      vpaddq_u8(vandq_u8(mask.quarter[2], weights), vandq_u8(mask.quarter[3], weights));
  const uint8x16_t sum = vpaddq_u8(sum01, sum23);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(sum, sum)), 0);
}

// Four bits for each byte of the OR of the four vectors, in one 64-bit lane.
inline bool none(const chunk &mask) {
  const uint8x16_t any = vorrq_u8(vorrq_u8(mask.quarter[0], mask.quarter[1]),
                                  vorrq_u8(mask.quarter[2], mask.quarter[3]));
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(any), 4)), 0) == 0;
}

inline uint32_t kernel_trailing_zeros(uint64_t mask) {
  return portable_trailing_zeros(mask);
}
inline uint32_t kernel_count_ones(uint64_t mask) {
  return portable_count_ones(mask);
}

#include "loops.h"

} // namespace neon
