// Every search method built into this program against a plain loop over the bytes, on the same
// chunks: the word, SSE2, AVX2 and NEON methods must give the byte loop's bits exactly.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "line_search.h"

namespace {

// The pairs of the 64 positions from `at`, read one byte at a time up to the buffer's end.
uint64_t expected_pairs(const std::vector<char> &buffer, size_t at) {
  uint64_t bits = 0;
  for (size_t i = 0; i < 64 && at + i + 1 < buffer.size(); ++i)
    if (buffer[at + i] == '\n' && buffer[at + i + 1] == '/')
      bits |= uint64_t{1} << i;
  return bits;
}

// Every '/' in [from, end) that follows a line end no earlier than from, in order.
std::vector<const char *> expected_walk(const char *from, const char *end) {
  std::vector<const char *> found;
  for (const char *at = from; at + 1 < end; ++at)
    if (at[0] == '\n' && at[1] == '/')
      found.push_back(at + 1);
  return found;
}

template <pair_method bits> std::vector<const char *> walk_all(const char *from, const char *end) {
  std::vector<const char *> found;
  slash_walk walk = walk_from<bits>(from, end);
  for (const char *at = walk_next<bits>(walk); at < end; at = walk_next<bits>(walk))
    found.push_back(at);
  return found;
}

struct method {
  const char *name;
  pair_method bits;
  decltype(&walk_all<pair_bits_portable>) walk;
};

std::vector<method> compiled_methods() {
  std::vector<method> methods = {{"bytes", pair_bits_portable, walk_all<pair_bits_portable>},
                                 {"words", pair_bits_words, walk_all<pair_bits_words>}};
#ifdef GROVIN_VECTOR_SEARCH
  methods.push_back({"sse2", pair_bits_sse2, walk_all<pair_bits_sse2>});
  if (have_avx2())
    methods.push_back({"avx2", pair_bits_avx2, walk_all<pair_bits_avx2>});
#endif
#ifdef GROVIN_NEON_SEARCH
  methods.push_back({"neon", pair_bits_neon, walk_all<pair_bits_neon>});
#endif
  return methods;
}

// Compares every method with the byte loop on every chunk of `buffer` that is 65 bytes or more
// from its end, the last of them ending on its last byte.
void expect_same_pairs(const std::vector<char> &buffer, const std::string &what) {
  for (const method &m : compiled_methods())
    for (size_t at = 0; at + 65 <= buffer.size(); ++at)
      ASSERT_EQ(expected_pairs(buffer, at), m.bits(&buffer[at], buffer.data() + buffer.size()))
          << m.name << ", " << what << ", chunk at " << at << " of " << buffer.size();
}

// Bytes that make a pair, bytes one bit away from them, and bytes with the top bit set, which
// break the word tricks that let one byte's carry or borrow reach the next.
const std::vector<unsigned char> awkward_bytes = {'\n', '/',  '\n', '/',  0x00, 0x01, 0x0b, 0x2e,
                                                  0x0e, 0x2f, 0x8a, 0xaf, 0x80, 0xff, 0x7f, 'a'};

std::vector<char> random_buffer(std::mt19937 &random, size_t size) {
  std::uniform_int_distribution<size_t> pick(0, awkward_bytes.size() - 1);
  std::vector<char> buffer(size);
  for (char &c : buffer)
    c = static_cast<char>(awkward_bytes[pick(random)]);
  return buffer;
}

TEST(line_search, random_dense_chunks_at_every_alignment) {
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round)
    ASSERT_NO_FATAL_FAILURE(expect_same_pairs(random_buffer(random, 65 + round % 80),
                                              "round " + std::to_string(round)));
}

// Every two byte values as the two bytes of a would-be pair, repeated over the whole chunk, so
// that each value stands in every lane of a word or vector and next to every other value.
TEST(line_search, every_two_byte_values_in_every_place) {
  std::vector<char> buffer(66);
  for (int first = 0; first < 256; ++first)
    for (int second = 0; second < 256; ++second) {
      for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<char>(i % 2 == 0 ? first : second);
      ASSERT_NO_FATAL_FAILURE(expect_same_pairs(buffer, "bytes " + std::to_string(first) + ", " +
                                                            std::to_string(second)));
    }
}

// One pair alone in a chunk of high-bit bytes, at each place, including the last one, whose '/'
// is the 65th byte; and a '/' at the start, which follows no line end within the chunk.
TEST(line_search, one_pair_at_each_place) {
  for (const unsigned char background : {0x00, 0x8a, 0xaf, 0xff}) {
    for (size_t at = 0; at < 64; ++at) {
      std::vector<char> buffer(65, static_cast<char>(background));
      buffer[at] = '\n';
      buffer[at + 1] = '/';
      ASSERT_NO_FATAL_FAILURE(expect_same_pairs(buffer, "pair at " + std::to_string(at)));
    }
    std::vector<char> buffer(65, static_cast<char>(background));
    buffer[0] = '/';
    buffer[64] = '\n'; // its '/' would be the 66th byte
    expect_same_pairs(buffer, "no pair inside");
  }
}

// The walk over whole buffers of every size and start: every candidate, in order, then end, as
// the chunks hand over to the byte loop near the end.
TEST(line_search, walk_finds_every_candidate_in_order) {
  std::mt19937 random(12);
  for (size_t size = 1; size <= 300; ++size) {
    const std::vector<char> buffer = random_buffer(random, size);
    const char *end = buffer.data() + size;
    for (size_t from = 0; from <= size; from += 1 + from / 16)
      for (const method &m : compiled_methods())
        ASSERT_EQ(expected_walk(buffer.data() + from, end), m.walk(buffer.data() + from, end))
            << m.name << ", size " << size << ", from " << from;
  }
}

} // namespace
