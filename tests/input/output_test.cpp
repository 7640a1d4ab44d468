// The output copies short kept pieces in whole steps, which read and write past a piece's end:
// whatever the pieces, the bytes written are the pieces' own, in order, and no step reads past
// the end of the input bytes or writes past the copies. Here a page with no access follows the
// input, and the output lies on the heap, where the sanitizer build sees the copies' end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "output.h"
#include "output_target.h"

namespace {

// A page of input bytes right before a page that cannot be read.
class guarded_input {
public:
  guarded_input() : page(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void *map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
      return;
    bytes = static_cast<char *>(map);
    for (size_t i = 0; i < page; ++i)
      bytes[i] = static_cast<char>('a' + i % 26);
    if (mprotect(bytes + page, page, PROT_NONE) != 0) {
      munmap(bytes, 2 * page);
      bytes = nullptr;
    }
  }
  ~guarded_input() {
    if (bytes != nullptr)
      munmap(bytes, 2 * page);
  }
  guarded_input(const guarded_input &) = delete;
  guarded_input &operator=(const guarded_input &) = delete;

  const size_t page;
  char *bytes = nullptr;
  const char *end() const { return bytes + page; }
};

// What the output writes of `pieces`, each given as its distance from the input's end and its
// size.
std::string written(const guarded_input &input,
                    const std::vector<std::pair<size_t, size_t>> &pieces) {
  const int fd = memfd_create("output", 0);
  if (fd < 0)
    return "no memfd";
  descriptor_target target(fd);
  auto out = std::make_unique<output>(target);
  out->input_end = input.end();
  for (const auto &[from_end, size] : pieces)
    if (!output_add(*out, input.end() - from_end, size).ok())
      return "output_add failed";
  if (!output_flush(*out).ok())
    return "output_flush failed";
  std::string text(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
  const ssize_t got = pread(fd, text.data(), text.size(), 0);
  close(fd);
  return got == static_cast<ssize_t>(text.size()) ? text : "pread failed";
}

TEST(output, short_pieces_come_out_whole_up_to_the_end_of_the_input) {
  guarded_input input;
  ASSERT_NE(input.bytes, nullptr);
  const size_t sizes[] = {1, 31, 32, 33, 255, 256, 257, 1000, copy_below - 1};
  // A piece alone, after a copy that it joins, and between pieces in place, each ending at the
  // input's last byte or at every distance from it up to a whole step: a step copy let through
  // one byte too near the end reads the page that cannot be read.
  for (const size_t size : sizes) {
    for (size_t gap = 0; gap <= copy_step; ++gap) {
      const std::vector<std::vector<std::pair<size_t, size_t>>> cases = {
          {{size + gap, size}},
          {{size + gap + 40, 30}, {size + gap, size}},
          {{input.page, copy_below}, {size + gap, size}, {input.page - 5, copy_below}},
          {{size + gap + 40, 30}, {input.page, copy_below}, {size + gap, size}, {8, 8}},
          {{size + gap + 40, 30}, {size + gap, size}, {input.page, copy_below}, {8, 8}},
      };
      for (const auto &pieces : cases) {
        std::string expected;
        for (const auto &[from_end, piece_size] : pieces)
          expected.append(input.end() - from_end, piece_size);
        EXPECT_EQ(expected, written(input, pieces))
            << "a piece of " << size << " bytes, " << gap << " before the end, after "
            << pieces.size() - 1 << " others";
      }
    }
  }
}

// The copies fill up to their capacity exactly, the last step past it.
TEST(output, copies_that_fill_the_buffer_come_out_whole) {
  guarded_input input;
  ASSERT_NE(input.bytes, nullptr);
  for (const size_t last : {size_t{1}, size_t{72}, copy_step, copy_below - 1}) {
    std::vector<std::pair<size_t, size_t>> pieces;
    std::string expected;
    const auto add = [&](size_t size) {
      pieces.emplace_back(input.page - 3, size);
      expected.append(input.bytes + 3, size);
    };
    size_t filled = 0;
    for (; copy_capacity - filled - last >= copy_below - 1; filled += copy_below - 1)
      add(copy_below - 1);
    if (copy_capacity - filled - last > 0)
      add(copy_capacity - filled - last);
    add(last);
    EXPECT_EQ(expected, written(input, pieces)) << "the last piece of " << last << " bytes";
  }
}

} // namespace
