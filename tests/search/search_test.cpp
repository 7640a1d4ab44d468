// Every search this build holds against the plain byte loop, on the same bytes: the lines that
// begin with '/' and the candidate lines of each chunk, and the runs of blanks, zeros and digits
// skipped in a start line's code; and the byte loop's walk over the last bytes of a read. A
// search the CPU lacks is skipped, saying so.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kernels/kernel_list.h"
#include "kernels/walk.h"

namespace {

struct search_entry {
  std::string_view name;
  bool (*cpu_runs)();
  uint64_t (*pairs)(const char *chunk);
  uint64_t (*narrow)(const char *chunk, uint64_t pairs);
  const char *(*skip[3])(const char *at, const char *end);
};

template <class kernel> search_entry entry() {
  using search = typename kernel::line_search;
  return {kernel::name,
          kernel::cpu_runs,
          search::pairs,
          search::narrow,
          {search::template skip<byte_run::blanks>, search::template skip<byte_run::zeros>,
           search::template skip<byte_run::hex_digits>}};
}

std::vector<search_entry> every_search() {
  std::vector<search_entry> searches;
  for_each_kernel([&](auto kernel) { searches.push_back(entry<decltype(kernel)>()); });
  return searches;
}

class each_search : public testing::TestWithParam<search_entry> {
protected:
  void SetUp() override {
    if (!GetParam().cpu_runs())
      GTEST_SKIP() << "this CPU lacks " << GetParam().name << ", so its search is not tested";
  }
};

// Whether a line that may be a start line begins at line: a line end before it, and as much of
// "/* s" as there is before end. Written apart from the searches, as the definition they share.
bool expected_candidate(const char *line, const char *begin, const char *end) {
  static const std::string tail = "/* s";
  if (line <= begin || line >= end || line[-1] != '\n')
    return false;
  return std::string(line, std::min<size_t>(tail.size(), end - line)) ==
         tail.substr(0, std::min<size_t>(tail.size(), end - line));
}

// Whether a line that begins with '/' begins at line, right after a line end.
bool slash_line(const char *line, const char *begin, const char *end) {
  return line > begin && line < end && line[-1] == '\n' && line[0] == '/';
}

uint64_t expected_bits(const char *chunk, const char *begin, const char *end) {
  uint64_t bits = 0;
  for (int i = 0; i < 64 && chunk + i + 1 < end; ++i)
    if (expected_candidate(chunk + i + 1, begin, end))
      bits |= uint64_t{1} << i;
  return bits;
}

uint64_t pair_bits(const char *chunk, const char *end) {
  uint64_t bits = 0;
  for (int i = 0; i < 64 && chunk + i + 1 < end; ++i)
    if (slash_line(chunk + i + 1, chunk, end))
      bits |= uint64_t{1} << i;
  return bits;
}

// A search's bits are the candidates, or, in a chunk of fewer than three lines that begin with
// '/', may be those lines.
bool right_bits(uint64_t bits, const char *chunk, const char *end) {
  const uint64_t pairs = pair_bits(chunk, end);
  return bits == expected_bits(chunk, chunk, end) || (!three_or_more(pairs) && bits == pairs);
}

// Bytes of a candidate, bytes one bit away from them, bytes with the top bit set (which break
// word tricks that let a byte's carry reach the next), and the edges of blanks and digits.
const char awkward[] = "\n/* s\n/* s\x00\x01\x0b\x2e\x0e\x2f\x8a\xaf\x80\xff\x7f\x2a\xaa\x20\xa0"
                       "\x73\xf3S+\t\r\f\v\x08\x0e"
                       "0\xb0"
                       "9:@AFG`afg\xe1";
const std::string awkward_bytes(awkward, sizeof awkward - 1);

std::vector<char> random_buffer(std::mt19937 &random, size_t size) {
  std::uniform_int_distribution<size_t> pick(0, awkward_bytes.size() - 1);
  std::vector<char> buffer(size);
  for (size_t i = 0; i < size; ++i) {
    buffer[i] = awkward_bytes[pick(random)];
    if (buffer[i] == '\n' && random() % 2 == 0)
      for (char c : std::string("/* s"))
        if (++i < size)
          buffer[i] = c;
  }
  return buffer;
}

// Every chunk of `buffer` far enough from its end for a vector, the last ending on its last byte.
void expect_same_bits(const search_entry &search, const std::vector<char> &buffer,
                      const std::string &what) {
  const char *begin = buffer.data();
  const char *end = begin + buffer.size();
  for (const char *chunk = begin; end - chunk >= chunk_reach; ++chunk) {
    ASSERT_EQ(pair_bits(chunk, end), search.pairs(chunk))
        << search.name << ", " << what << ", chunk at " << chunk - begin << " of " << buffer.size();
    const uint64_t bits = search.narrow(chunk, search.pairs(chunk));
    ASSERT_TRUE(right_bits(bits, chunk, end))
        << search.name << ", " << what << ", chunk at " << chunk - begin << " of " << buffer.size()
        << ": " << std::hex << bits << " for candidates " << expected_bits(chunk, chunk, end)
        << ", lines that begin with '/' " << pair_bits(chunk, end);
  }
}

TEST_P(each_search, random_dense_chunks_at_every_alignment) {
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round)
    ASSERT_NO_FATAL_FAILURE(expect_same_bits(GetParam(), random_buffer(random, 68 + round % 80),
                                             "round " + std::to_string(round)));
}

// One candidate at each place of a chunk, the last one's tail being the chunk's last bytes; then
// each of its bytes changed to every other value, which must take it away, whatever lane it is.
TEST_P(each_search, one_candidate_at_each_place_and_each_byte_changed) {
  for (const unsigned char background : {0x00, 0x20, 0x8a, 0xaf, 0xff}) {
    for (size_t offset = 0; offset < 64; ++offset) {
      std::vector<char> buffer(chunk_reach, static_cast<char>(background));
      const std::string line = "\n/* s";
      std::copy(line.begin(), line.end(), buffer.begin() + offset);
      ASSERT_NO_FATAL_FAILURE(expect_same_bits(GetParam(), buffer, "at " + std::to_string(offset)));
      for (size_t byte = 0; byte < line.size(); ++byte)
        for (int value = 0; value < 256; ++value) {
          std::vector<char> changed = buffer;
          changed[offset + byte] = static_cast<char>(value);
          ASSERT_NO_FATAL_FAILURE(expect_same_bits(GetParam(), changed,
                                                   "at " + std::to_string(offset) + ", byte " +
                                                       std::to_string(byte) + " made " +
                                                       std::to_string(value)));
        }
    }
  }
}

// The runs of a start line's code: from every place, to every end, in random bytes rich in the
// edges of each run, and runs longer than any vector with their end at every place.
TEST_P(each_search, skips_the_same_runs_as_the_byte_loop) {
  const char *(*bytes[3])(const char *, const char *) = {search_bytes::skip<byte_run::blanks>,
                                                         search_bytes::skip<byte_run::zeros>,
                                                         search_bytes::skip<byte_run::hex_digits>};
  const char run_bytes[3] = {' ', '0', 'c'};
  std::mt19937 random(13);
  for (int run = 0; run < 3; ++run) {
    for (int round = 0; round < 40; ++round) {
      std::vector<char> buffer = random_buffer(random, 200);
      if (round % 2 == 0) // long runs, broken by one random byte
        for (size_t i = 0; i < buffer.size(); ++i)
          if (random() % 64 != 0)
            buffer[i] = run_bytes[run];
      const char *begin = buffer.data();
      for (size_t from = 0; from < buffer.size(); ++from)
        for (size_t to = from; to <= buffer.size(); to += 1 + (to - from) / 8)
          ASSERT_EQ(bytes[run](begin + from, begin + to) - begin,
                    GetParam().skip[run](begin + from, begin + to) - begin)
              << GetParam().name << ", run " << run << ", round " << round << ", from " << from
              << " to " << to;
    }
    // Each byte value alone after a run, at each place of a vector.
    for (int value = 0; value < 256; ++value)
      for (size_t offset = 0; offset < 130; ++offset) {
        std::vector<char> buffer(131, run_bytes[run]);
        buffer[offset] = static_cast<char>(value);
        const char *begin = buffer.data();
        const char *end = begin + buffer.size();
        ASSERT_EQ(bytes[run](begin, end), GetParam().skip[run](begin, end))
            << GetParam().name << ", run " << run << ", value " << value << " at " << offset;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(, each_search, testing::ValuesIn(every_search()),
                         [](const testing::TestParamInfo<search_entry> &info) {
                           return std::string(info.param.name);
                         });

// The walk over buffers of every size and start: every candidate, in order, then end, also one
// cut short by the end; and nothing but lines that begin with '/'.
TEST(byte_walk, finds_every_candidate_in_order_up_to_the_end) {
  std::mt19937 random(12);
  for (size_t size = 1; size <= 300; ++size) {
    std::vector<char> buffer = random_buffer(random, size);
    // Every way for the bytes to end inside a candidate.
    const std::string line = "\n/* s";
    const size_t cut = size % (line.size() + 1);
    if (cut <= size)
      std::copy(line.begin(), line.begin() + cut, buffer.end() - cut);
    const char *end = buffer.data() + size;
    for (size_t from = 0; from <= size; from += 1 + from / 16) {
      const char *begin = buffer.data() + from;
      std::vector<const char *> expected;
      for (const char *at = begin; at < end; ++at)
        if (expected_candidate(at, begin, end))
          expected.push_back(at);
      std::vector<const char *> candidates;
      slash_walk walk = walk_from(begin, end);
      for (const char *at = walk_next(walk); at < end; at = walk_next(walk)) {
        ASSERT_TRUE(slash_line(at, begin, end) || expected_candidate(at, begin, end))
            << "size " << size << ", from " << from << ": found " << at - begin;
        if (expected_candidate(at, begin, end))
          candidates.push_back(at);
      }
      ASSERT_EQ(expected, candidates) << "size " << size << ", from " << from;
    }
  }
}

// The byte loop, which takes the last bytes of every read, against the definition, too.
TEST(search_bytes, finds_the_candidates_of_the_definition) {
  std::mt19937 random(14);
  for (size_t size = 1; size <= 200; ++size) {
    const std::vector<char> buffer = random_buffer(random, size);
    const char *end = buffer.data() + size;
    for (const char *chunk = buffer.data(); chunk < end; ++chunk)
      ASSERT_EQ(expected_bits(chunk, chunk, end), search_bytes::candidates(chunk, end))
          << "size " << size << ", chunk at " << chunk - buffer.data();
  }
}

} // namespace
