// A kept piece at every distance from 0 to 256 bytes before the end of a mapped file whose size
// is a whole number of pages, with a page that cannot be read right after the map: the copy of a
// short piece in whole steps must not read past the file's last byte, with any kernel. The
// filter's calls to mmap and munmap come here first (the linker's --wrap): each map of a file is
// placed just before such a page, where the kernel would put it wherever it finds room.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "code_set.h"
#include "filter.h"
#include "output.h"
#include "reference.h"

// The system's own calls, which the wrappers below stand in front of. With 64-bit offsets the C
// library may take mmap for mmap64, so both are wrapped.
extern "C" {
void *__real_mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset);
void *__real_mmap64(void *address, size_t length, int protection, int flags, int fd, off_t offset);
int __real_munmap(void *address, size_t length);
void *__wrap_mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset);
void *__wrap_mmap64(void *address, size_t length, int protection, int flags, int fd, off_t offset);
int __wrap_munmap(void *address, size_t length);
}

namespace {

size_t page() {
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

size_t whole_pages(size_t length) {
  return (length + page() - 1) / page() * page();
}

// The maps of files made here, each followed by a page of no access, which goes with it. The
// filter holds one map at a time.
struct guarded_map {
  void *address;
  size_t length;
};
guarded_map guarded[8];
int maps_made = 0;

using mmap_call = void *(*)(void *, size_t, int, int, int, off_t);

// A map of a file from `real`, placed right before a page of no access.
void *guarded_mmap(mmap_call real, void *address, size_t length, int protection, int flags, int fd,
                   off_t offset) {
  if (fd < 0 || address != nullptr)
    return real(address, length, protection, flags, fd, offset);
  guarded_map *free_slot = nullptr;
  for (guarded_map &slot : guarded)
    if (slot.address == nullptr)
      free_slot = &slot;
  if (free_slot == nullptr)
    return real(address, length, protection, flags, fd, offset);
  const size_t room = whole_pages(length) + page();
  void *reserved = real(nullptr, room, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reserved == MAP_FAILED)
    return MAP_FAILED;
  void *map = real(reserved, length, protection, flags | MAP_FIXED, fd, offset);
  if (map == MAP_FAILED) {
    __real_munmap(reserved, room);
    return MAP_FAILED;
  }
  *free_slot = {map, length};
  ++maps_made;
  return map;
}

} // namespace

void *__wrap_mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset) {
  return guarded_mmap(__real_mmap, address, length, protection, flags, fd, offset);
}

void *__wrap_mmap64(void *address, size_t length, int protection, int flags, int fd, off_t offset) {
  return guarded_mmap(__real_mmap64, address, length, protection, flags, fd, offset);
}

int __wrap_munmap(void *address, size_t length) {
  for (guarded_map &slot : guarded)
    if (slot.address == address && slot.length == length) {
      slot.address = nullptr;
      return __real_munmap(address, whole_pages(length) + page());
    }
  return __real_munmap(address, length);
}

namespace {

constexpr std::string_view marker = "/* start TP 0x";

// A block of exactly `size` bytes, 17 at least, whose code is `code` (two hex digits).
std::string block(size_t size, std::string_view code) {
  const std::string line = std::string(marker) + std::string(code) + "\n";
  return line + (size > line.size() ? std::string(size - line.size() - 1, '.') + "\n" : "");
}

// The last `gap` bytes of the file, after the kept piece: a dropped block (14 bytes or more), or
// the start of a line that may be a start line whose code runs on, which the filter holds back
// until it knows the file ends there.
std::string tail(size_t gap, bool held) {
  if (gap == 0)
    return "";
  if (held)
    return gap <= marker.size()
               ? std::string(marker.substr(0, gap))
               : std::string(marker) + std::string(gap - marker.size() - 1, '0') + "D";
  if (gap < marker.size())
    return "";
  if (gap <= marker.size() + 1)
    return std::string(marker) + std::string(gap - marker.size(), 'D');
  return std::string(marker) + "D\n" +
         (gap > marker.size() + 2 ? std::string(gap - marker.size() - 3, '.') + "\n" : "");
}

// A file of `pages` pages: a header that is copied, or one that goes out in place, a dropped
// block that fills the room, the kept piece and the tail.
std::string page_file(size_t pages, bool copied_header, size_t piece, const std::string &end) {
  const std::string header = copied_header ? "h\n" : std::string(copy_below, 'h') + "\n";
  const size_t fill = pages * page() - header.size() - piece - end.size();
  return header + block(fill, "0D") + block(piece, "0C") + end;
}

// Filters `input` from a file on the disk, mapped; returns the output, or what failed.
std::string filter_mapped_file(FILE *file, const std::string &input, std::string_view kernel) {
  const int in = fileno(file);
  if (ftruncate(in, 0) != 0 ||
      pwrite(in, input.data(), input.size(), 0) != static_cast<ssize_t>(input.size()) ||
      lseek(in, 0, SEEK_SET) != 0)
    return "cannot write the input file";
  const int out = memfd_create("output", 0);
  if (out < 0)
    return "no memfd";
  filter_options options;
  options.kernel = kernel;
  options.switch_offsets = always_mapped();
  const stream_status status = filter_input(twelve(), in, out, options);
  std::string result(static_cast<size_t>(lseek(out, 0, SEEK_END)), '\0');
  const ssize_t got = pread(out, result.data(), result.size(), 0);
  close(out);
  if (!status.ok())
    return "the filter failed with error " + std::to_string(status.error);
  return got == static_cast<ssize_t>(result.size()) ? result : "pread failed";
}

// The case under way, which a read past the last page, ending the test by SIGSEGV, names first.
char case_now[200];

void on_segv(int signal) {
  const ssize_t written = write(STDERR_FILENO, case_now, std::strlen(case_now));
  (void)written;
  std::signal(signal, SIG_DFL); // the load faults again and ends the test
}

class each_kernel : public testing::TestWithParam<std::string_view> {
protected:
  void SetUp() override { std::signal(SIGSEGV, on_segv); }
  void TearDown() override { std::signal(SIGSEGV, SIG_DFL); }
};

TEST_P(each_kernel, a_kept_piece_at_every_distance_from_the_end_of_the_last_page) {
  // On the disk, as a trace is: tmpfile makes it in the system's temporary folder.
  FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int before = maps_made;
  // Sizes of a short piece whose last step reads 255 bytes past it (257, 513, 769), and others.
  const size_t sizes[] = {17, 18, 100, 255, 256, 257, 513, 769, copy_below - 1};
  for (const size_t piece : sizes)
    for (size_t gap = 0; gap <= copy_step; ++gap)
      for (const bool held : {false, true})
        for (const bool copied_header : {true, false}) {
          const std::string end = tail(gap, held);
          if (end.size() != gap)
            continue; // no dropped block is that short
          const std::string input = page_file(2, copied_header, piece, end);
          std::snprintf(case_now, sizeof case_now,
                        "%s: a piece of %zu bytes, %zu before the end, %s after it, after a "
                        "header %s\n",
                        std::string(GetParam()).c_str(), piece, gap, held ? "held" : "dropped",
                        copied_header ? "copied" : "in place");
          ASSERT_EQ(reference_filter(input, twelve()), filter_mapped_file(file, input, GetParam()))
              << case_now;
        }
  std::fclose(file);
  // Every file was mapped here, before a page that cannot be read.
  EXPECT_GT(maps_made, before);
}

// The one case of a fault that was let through: a piece 254 bytes before the end of a file of
// 2 MiB, whose step copy was allowed with 254 bytes after it.
TEST_P(each_kernel, a_piece_254_bytes_before_the_end_of_2_mib) {
  FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const std::string input = page_file((size_t{2} << 20) / page(), false, 257, tail(254, false));
  ASSERT_EQ(input.size(), size_t{2} << 20);
  std::snprintf(case_now, sizeof case_now, "%s: a piece 254 bytes before the end of 2 MiB\n",
                std::string(GetParam()).c_str());
  EXPECT_EQ(reference_filter(input, twelve()), filter_mapped_file(file, input, GetParam()));
  std::fclose(file);
}

INSTANTIATE_TEST_SUITE_P(page_end, each_kernel, testing::ValuesIn(usable_kernels()),
                         [](const testing::TestParamInfo<std::string_view> &info) {
                           return std::string(info.param);
                         });

} // namespace
