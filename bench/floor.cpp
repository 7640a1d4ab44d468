// The least any filter of a file can pay: every byte seen once, to count the lines that begin with
// '/' (the "\n/" pairs, and a '/' as the very first byte), and nothing written. It shares no code
// with grovin, so that a ratio against it shows all of grovin's own costs.
//
//   floor map [set] <file    maps the file 32 MiB at a time, read-only
//   floor read [set] <file   reads it 512 KiB at a time into one page-aligned buffer
//   floor check [<file]      checks every search the CPU can run against a plain byte loop
//
// Prints the count and the instruction set that found it ("avx512bw", "avx2", "sse2", "neon" or
// "bytes"): the widest the CPU has, or the one named.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FLOOR_X86 1
#elif defined(__aarch64__)
#include <arm_neon.h>
#define FLOOR_NEON 1
#endif

namespace {

// Each search counts the '/' bytes that follow a '\n' in [p, p + n). `after_newline` says whether
// the byte before p was a '\n' (or p is the start of the input), and is left saying it of the last
// byte, so that a pair split between two pieces is counted once.
using search_fn = size_t (*)(const unsigned char *p, size_t n, bool &after_newline);

size_t search_bytes(const unsigned char *p, size_t n, bool &after_newline) {
  size_t count = 0;
  bool newline = after_newline;
  for (size_t i = 0; i < n; ++i) {
    count += static_cast<size_t>(newline && p[i] == '/');
    newline = p[i] == '\n';
  }
  after_newline = newline;
  return count;
}

#ifdef FLOOR_X86
// One load a vector, two compares to bit masks; the '\n' mask moved up a byte and ANDed with the
// '/' mask marks the pairs, and a popcount counts them.
__attribute__((target("avx512bw,popcnt"))) size_t search_avx512bw(const unsigned char *p, size_t n,
                                                                  bool &after_newline) {
  const __m512i newline = _mm512_set1_epi8('\n');
  const __m512i slash = _mm512_set1_epi8('/');
  uint64_t carry = after_newline ? 1 : 0;
  size_t count = 0;
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i v = _mm512_loadu_si512(p + i);
    const uint64_t lines = _mm512_cmpeq_epi8_mask(v, newline);
    const uint64_t slashes = _mm512_cmpeq_epi8_mask(v, slash);
    count += static_cast<size_t>(__builtin_popcountll(((lines << 1) | carry) & slashes));
    carry = lines >> 63;
  }
  bool rest = carry != 0;
  count += search_bytes(p + i, n - i, rest);
  after_newline = rest;
  return count;
}

__attribute__((target("avx2,popcnt"))) size_t search_avx2(const unsigned char *p, size_t n,
                                                          bool &after_newline) {
  const __m256i newline = _mm256_set1_epi8('\n');
  const __m256i slash = _mm256_set1_epi8('/');
  uint64_t carry = after_newline ? 1 : 0;
  size_t count = 0;
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 32));
    const uint64_t lines =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, newline))) |
        uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, newline)))} << 32;
    const uint64_t slashes =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, slash))) |
        uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, slash)))} << 32;
    count += static_cast<size_t>(__builtin_popcountll(((lines << 1) | carry) & slashes));
    carry = lines >> 63;
  }
  bool rest = carry != 0;
  count += search_bytes(p + i, n - i, rest);
  after_newline = rest;
  return count;
}

// Every x86-64 CPU has SSE2, but not every one has popcnt, so the count is left to the compiler.
size_t search_sse2(const unsigned char *p, size_t n, bool &after_newline) {
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i slash = _mm_set1_epi8('/');
  uint64_t carry = after_newline ? 1 : 0;
  size_t count = 0;
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    uint64_t lines = 0;
    uint64_t slashes = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 16 * k));
      lines |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, newline)))}
               << (16 * k);
      slashes |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, slash)))}
                 << (16 * k);
    }
    count += static_cast<size_t>(__builtin_popcountll(((lines << 1) | carry) & slashes));
    carry = lines >> 63;
  }
  bool rest = carry != 0;
  count += search_bytes(p + i, n - i, rest);
  after_newline = rest;
  return count;
}
#endif

#ifdef FLOOR_NEON
// NEON has no byte mask, so the '\n' lanes are moved up one lane (the last lane of the vector
// before comes in first) and ANDed with the '/' lanes; each pair lane is 0xFF, and subtracting it
// adds one to a lane counter, summed before any lane can pass 255.
size_t search_neon(const unsigned char *p, size_t n, bool &after_newline) {
  const uint8x16_t newline = vdupq_n_u8('\n');
  const uint8x16_t slash = vdupq_n_u8('/');
  uint8x16_t before = vdupq_n_u8(after_newline ? 0xFF : 0);
  size_t count = 0;
  size_t i = 0;
  while (i + 16 <= n) {
    uint8x16_t lanes = vdupq_n_u8(0);
    for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16) {
      const uint8x16_t v = vld1q_u8(p + i);
      const uint8x16_t lines = vceqq_u8(v, newline);
      const uint8x16_t pairs = vandq_u8(vextq_u8(before, lines, 15), vceqq_u8(v, slash));
      lanes = vsubq_u8(lanes, pairs);
      before = lines;
    }
    count += vaddlvq_u8(lanes);
  }
  bool rest = vgetq_lane_u8(before, 15) != 0;
  count += search_bytes(p + i, n - i, rest);
  after_newline = rest;
  return count;
}
#endif

struct instruction_set {
  const char *name;
  search_fn search;
  bool present;
};

// Widest first.
const instruction_set *instruction_sets(size_t &count) {
#ifdef FLOOR_X86
  __builtin_cpu_init();
  static const instruction_set sets[] = {
      {"avx512bw", search_avx512bw,
       __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("popcnt")},
      {"avx2", search_avx2, __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")},
      {"sse2", search_sse2, true},
      {"bytes", search_bytes, true},
  };
#elif defined(FLOOR_NEON)
  static const instruction_set sets[] = {
      {"neon", search_neon, true},
      {"bytes", search_bytes, true},
  };
#else
  static const instruction_set sets[] = {
      {"bytes", search_bytes, true},
  };
#endif
  count = sizeof sets / sizeof sets[0];
  return sets;
}

// The widest set the CPU has, or the one named; null if the CPU lacks it or there is none such.
const instruction_set *choose(const char *name) {
  size_t count = 0;
  const instruction_set *sets = instruction_sets(count);
  for (size_t i = 0; i < count; ++i)
    if (sets[i].present && (name == nullptr || std::strcmp(name, sets[i].name) == 0))
      return &sets[i];
  return nullptr;
}

const size_t map_window = size_t{32} << 20;
const size_t read_block = size_t{512} << 10;

// Returns false, with errno set, when the file cannot be mapped.
bool count_by_map(const instruction_set &set, size_t &count) {
  struct stat status {};
  if (fstat(0, &status) != 0)
    return false;
  if (!S_ISREG(status.st_mode)) {
    errno = ENODEV;
    return false;
  }
  const auto size = static_cast<size_t>(status.st_size);
  bool after_newline = true;
  count = 0;
  for (size_t at = 0; at < size; at += map_window) {
    const size_t length = size - at < map_window ? size - at : map_window;
    void *map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, 0, static_cast<off_t>(at));
    if (map == MAP_FAILED)
      return false;
    count += set.search(static_cast<const unsigned char *>(map), length, after_newline);
    munmap(map, length);
  }
  return true;
}

// Returns false, with errno set, on a read error.
bool count_by_read(const instruction_set &set, size_t &count) {
  auto *buffer = static_cast<unsigned char *>(std::aligned_alloc(4096, read_block));
  if (buffer == nullptr)
    return false;
  bool after_newline = true;
  count = 0;
  for (;;) {
    const ssize_t n = read(0, buffer, read_block);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      std::free(buffer);
      return n == 0;
    }
    count += set.search(buffer, static_cast<size_t>(n), after_newline);
  }
}

// Bytes that a search can get wrong: the two it looks for, the same with the top bit set (a
// signed compare or a sign-extended mask mistakes them), NUL, and one ordinary letter.
unsigned char test_byte(uint32_t &seed) {
  static const unsigned char bytes[] = {'\n', '/', '\n' | 0x80, '/' | 0x80, 0, 'a', '\n', '/'};
  seed = seed * 1664525 + 1013904223;
  return bytes[(seed >> 24) % sizeof bytes];
}

// Every set the CPU has against the byte loop: each length up to 300 at each of 64 starting
// offsets, whole and split in two at a few points (a pair across the split, and the carry into a
// piece, must count once); then, for a regular file on standard input, both ways over it.
int check() {
  size_t set_count = 0;
  const instruction_set *sets = instruction_sets(set_count);
  static unsigned char data[4096];
  uint32_t seed = 20261224;
  for (unsigned char &byte : data)
    byte = test_byte(seed);
  data[0] = '/'; // a '/' as the very first byte opens a line too
  int failures = 0;
  size_t cases = 0;
  for (size_t set = 0; set < set_count; ++set) {
    if (!sets[set].present) {
      std::fprintf(stderr, "floor check: %s skipped, the CPU lacks it\n", sets[set].name);
      continue;
    }
    for (size_t from = 0; from < 64; ++from) {
      for (size_t length = 0; length <= 300; ++length) {
        for (bool start : {true, false}) {
          bool want_after = start;
          const size_t want = search_bytes(data + from, length, want_after);
          for (size_t split : {length, size_t{0}, size_t{1}, length / 2, length - length % 64}) {
            if (split > length)
              continue;
            ++cases;
            bool after = start;
            size_t got = sets[set].search(data + from, split, after);
            got += sets[set].search(data + from + split, length - split, after);
            if (got != want || after != want_after) {
              if (++failures <= 10)
                std::fprintf(stderr,
                             "floor check: %s counts %zu, bytes %zu (from %zu, length %zu, "
                             "split at %zu, after a newline %d)\n",
                             sets[set].name, got, want, from, length, split, start);
            }
          }
        }
      }
    }
  }
  struct stat status {};
  size_t file_count = 0;
  bool have_file = fstat(0, &status) == 0 && S_ISREG(status.st_mode);
  if (have_file) {
    const instruction_set &bytes = sets[set_count - 1];
    if (!count_by_read(bytes, file_count)) {
      std::perror("floor check: read");
      return 1;
    }
    for (size_t set = 0; set < set_count; ++set) {
      if (!sets[set].present)
        continue;
      size_t mapped = 0;
      size_t read = 0;
      const bool ok_map = count_by_map(sets[set], mapped);
      const bool ok_read = lseek(0, 0, SEEK_SET) == 0 && count_by_read(sets[set], read);
      if (!ok_map || !ok_read || mapped != file_count || read != file_count) {
        ++failures;
        std::fprintf(stderr, "floor check: %s over the file: map %zu, read %zu, bytes %zu\n",
                     sets[set].name, mapped, read, file_count);
      }
    }
  }
  if (failures > 0) {
    std::fprintf(stderr, "floor check: %d failures\n", failures);
    return 1;
  }
  std::printf("floor check: %zu cases agree with the byte loop", cases);
  if (have_file)
    std::printf("; the file holds %zu lines that begin with '/'", file_count);
  std::printf("\n");
  return 0;
}

} // namespace

int main(int argc, char *argv[]) {
  if (argc == 2 && std::strcmp(argv[1], "check") == 0)
    return check();
  const bool by_map = argc >= 2 && std::strcmp(argv[1], "map") == 0;
  const bool by_read = argc >= 2 && std::strcmp(argv[1], "read") == 0;
  if ((!by_map && !by_read) || argc > 3) {
    std::fputs("usage: floor map|read [avx512bw|avx2|sse2|neon|bytes] <file\n"
               "       floor check [<file]\n",
               stderr);
    return 2;
  }
  const instruction_set *set = choose(argc == 3 ? argv[2] : nullptr);
  if (set == nullptr) {
    std::fprintf(stderr, "floor: this CPU cannot run %s\n", argv[2]);
    return 2;
  }
  size_t count = 0;
  if (!(by_map ? count_by_map(*set, count) : count_by_read(*set, count))) {
    std::fprintf(stderr, "floor: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  std::printf("%zu %s\n", count, set->name);
  return 0;
}
