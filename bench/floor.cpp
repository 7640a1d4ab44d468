// The least a filter of a regular file can pay: every byte seen once by grovin's own line search,
// nothing written. `floor map <file` maps the file in 32 MiB windows that end on 2 MiB boundaries;
// `floor read <file` reads it 128 KiB at a time into one page-aligned buffer. Prints the number
// of candidate lines found, so that the search cannot be left out.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "search/choose.h"
#include "search/walk.h"

namespace {

template <class search> size_t count_candidates(const char *begin, const char *end) {
  size_t count = 0;
  slash_walk walk = walk_from<search>(begin, end);
  for (const char *at = walk_next<search>(walk); at < end; at = walk_next<search>(walk))
    ++count;
  return count;
}

#ifdef GROVIN_X86_SEARCH
__attribute__((target("avx512bw"), flatten)) size_t search_avx512bw(const char *begin,
                                                                    const char *end) {
  return count_candidates<::search_avx512bw>(begin, end);
}
__attribute__((target("avx2"), flatten)) size_t search_avx2(const char *begin, const char *end) {
  return count_candidates<::search_avx2>(begin, end);
}
__attribute__((flatten)) size_t search_sse2(const char *begin, const char *end) {
  return count_candidates<::search_sse2>(begin, end);
}
size_t search(const char *begin, const char *end) {
  static const search_kind kind = best_search();
  return kind == search_kind::avx512bw ? search_avx512bw(begin, end)
         : kind == search_kind::avx2   ? search_avx2(begin, end)
                                       : search_sse2(begin, end);
}
#elif defined(GROVIN_NEON_SEARCH)
size_t search(const char *begin, const char *end) {
  return count_candidates<search_neon>(begin, end);
}
#else
size_t search(const char *begin, const char *end) {
  return count_candidates<search_words>(begin, end);
}
#endif

int by_map() {
  struct stat status;
  if (fstat(0, &status) != 0)
    return 1;
  const off_t window = off_t{32} << 20;
  size_t count = 0;
  for (off_t at = 0; at < status.st_size; at += window) {
    const auto length = static_cast<size_t>(std::min<off_t>(window, status.st_size - at));
    void *map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, 0, at);
    if (map == MAP_FAILED)
      return 1;
    const char *begin = static_cast<const char *>(map);
    count += search(begin, begin + length);
    munmap(map, length);
  }
  std::printf("%zu\n", count);
  return 0;
}

int by_read() {
  const size_t block = size_t{128} << 10;
  char *buffer = static_cast<char *>(std::aligned_alloc(4096, block));
  if (buffer == nullptr)
    return 1;
  size_t count = 0;
  for (ssize_t n; (n = read(0, buffer, block)) > 0;)
    count += search(buffer, buffer + n);
  std::printf("%zu\n", count);
  std::free(buffer);
  return 0;
}

} // namespace

int main(int argc, char *argv[]) {
  if (argc == 2 && std::strcmp(argv[1], "map") == 0)
    return by_map();
  if (argc == 2 && std::strcmp(argv[1], "read") == 0)
    return by_read();
  std::fputs("usage: floor map|read <file\n", stderr);
  return 2;
}
