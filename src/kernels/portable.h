// The searches in plain C++, for any CPU: the byte loop, which every other search is tested
// against and which takes the last bytes of a read, and eight bytes at a time in words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "start_line/byte_runs.h"
#include "start_line/hex_words.h"

// A start marker counts only at the start of a line, so the only candidates are the line ends
// followed by the marker's first bytes: "\n/* s". That turns away lines of '/' alone, "/*"
// comments and most other comments many at a time, while the marker itself is tested once, on
// each candidate. Bit i of a search's result is set when chunk[i] is '\n' and the bytes after it
// are candidate_tail, or as much of it as there is before the end of the bytes given, so that a
// start line cut short by that end is still found.
constexpr char candidate_tail[] = "/* s";
constexpr size_t candidate_tail_size = sizeof candidate_tail - 1;

// The wide searches narrow a chunk's "\n/" pairs to the candidate tail only where there are three
// pairs or more: lines that short are worth turning away many at once, while in a chunk of one or
// two lines the marker test that follows costs less than the narrowing (a trace where every line
// opens a block took a tenth longer with every chunk narrowed, AVX2, Linux 7.3). Their bits are
// then the pairs: always all of the chunk's candidates, and no position that is no pair.
inline bool three_or_more(uint64_t bits) {
  const uint64_t two_or_more = bits & (bits - 1);
  return (two_or_more & (two_or_more - 1)) != 0;
}

// Each search but the byte loop gives, for a chunk of 64 bytes, pairs(chunk): bit i set where
// chunk[i] is '\n' and chunk[i + 1] is '/', which the filter's loop over chunks with none tests
// alone, as most chunks of a trace are; then narrow(chunk, pairs), the bits described above. The
// byte loop gives candidates(chunk, end), the two in one, for the last bytes of a read.
//
// Every vector search reads this many bytes from a chunk, so it needs end - chunk >= reach.
constexpr ptrdiff_t chunk_reach = 64 + candidate_tail_size;

struct search_bytes {
  // Needs no bytes beyond end: it stops there.
  static uint64_t candidates(const char *chunk, const char *end) {
    uint64_t bits = 0;
    for (ptrdiff_t i = 0; i < 64 && end - chunk > i + 1; ++i) {
      if (chunk[i] != '\n')
        continue;
      bool tail = true;
      for (ptrdiff_t j = 0;
           j < static_cast<ptrdiff_t>(candidate_tail_size) && i + 1 + j < end - chunk; ++j)
        tail &= chunk[i + 1 + j] == candidate_tail[j];
      if (tail)
        bits |= uint64_t{1} << i;
    }
    return bits;
  }

  // The first byte of [at, end) that is not of the run, or end.
  template <byte_run run> static const char *skip(const char *at, const char *end) {
    while (at < end && in_run<run>(static_cast<unsigned char>(*at)))
      ++at;
    return at;
  }
};

// Eight bytes at a time in plain C++, for every other CPU.
constexpr uint64_t byte_ones = 0x0101010101010101;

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

// The place of the lowest bit set, for a chunk's lines as the block loop stores them: any number
// when there is none, since that place is not counted.
inline uint32_t portable_trailing_zeros(uint64_t bits) {
  return static_cast<uint32_t>(__builtin_ctzll(bits | uint64_t{1} << 63));
}

inline uint32_t portable_count_ones(uint64_t bits) {
  return static_cast<uint32_t>(__builtin_popcountll(bits));
}

struct search_words {
  // The word loaded one byte further is the word shifted down a byte with the byte after it on
  // top, so each byte of a pair is one load away. A byte of the OR is zero only where all of its
  // bytes match.
  static uint64_t word_pairs(const char *at) {
    return zero_bytes((load_word(at) ^ '\n' * byte_ones) | (load_word(at + 1) ^ '/' * byte_ones));
  }

  static uint64_t pairs(const char *chunk) {
    uint64_t word[8];
    uint64_t any = 0;
    for (size_t k = 0; k < 8; ++k) {
      word[k] = word_pairs(chunk + 8 * k);
      any |= word[k];
    }
    if (any == 0) // most chunks: not even a line that begins with '/'
      return 0;
    uint64_t bits = 0;
    for (size_t k = 0; k < 8; ++k)
      bits |= gather_top_bits(word[k]) << 8 * k;
    return bits;
  }

  // Every chunk with a pair is narrowed, a word at a time where the word holds one.
  static uint64_t narrow(const char *chunk, uint64_t pairs) {
    uint64_t bits = 0;
    for (size_t k = 0; k < 8; ++k) {
      if ((pairs >> 8 * k & 0xff) == 0)
        continue;
      const char *at = chunk + 8 * k + 2;
      const uint64_t tail =
          zero_bytes((load_word(at) ^ '*' * byte_ones) | (load_word(at + 1) ^ ' ' * byte_ones) |
                     (load_word(at + 2) ^ 's' * byte_ones));
      bits |= gather_top_bits(word_pairs(chunk + 8 * k) & tail) << 8 * k;
    }
    return bits;
  }

  template <byte_run run> static const char *skip(const char *at, const char *end) {
    return search_bytes::skip<run>(at, end);
  }

  static uint32_t trailing_zeros(uint64_t bits) { return portable_trailing_zeros(bits); }
  static uint32_t count_ones(uint64_t bits) { return portable_count_ones(bits); }
};
