// The kernels this build holds, quickest first: for each, its one name, whether this CPU runs it,
// its line search, batch judge and judge of a printed format, and its block loop, compiled for it
// in kernels/NAME.cpp. The filter takes the first that the CPU runs, and every test of the kernels
// walks this list, so a new kernel is its own files and one row here.
#pragma once

#include <array>
#include <string_view>

#include "kernels/portable.h"
#include "kernels/portable_judge.h"
#include "kernels/printed_format.h"
#include "stream_status.h"

// The x86 kernels count the bits of a chunk in 64-bit words, which only x86-64 has: a 32-bit x86
// build takes the plain kernel, with SSE2 or without.
#if defined(__x86_64__) && !defined(GROVIN_PORTABLE)
#define GROVIN_X86_KERNELS 1
#include "kernels/avx2.h"
#include "kernels/avx2_judge.h"
#include "kernels/avx2_printed.h"
#include "kernels/sse2.h"
#elif defined(__aarch64__) && !defined(__ARM_BIG_ENDIAN) && !defined(GROVIN_PORTABLE)
#define GROVIN_NEON_KERNELS 1
#include "kernels/neon.h"
#endif

struct code_index;
struct block_state;
struct block_room;

// A kernel's block loop over the bytes [begin, end), as block_loop.h writes it.
using block_filter = stream_status (*)(const code_index &index, block_state &state,
                                       const char *begin, const char *end, bool at_eof,
                                       block_room &room);

// One row a kernel. `filter` is defined in the kernel's own .cpp.
#ifdef GROVIN_X86_KERNELS
struct avx2_kernel {
  static constexpr std::string_view name = "avx2";
  using line_search = avx2::search;
  using judge = judge_avx2;
  using printed_judge = judge_printed_avx2; // for the one format a trace prints
  static bool cpu_runs() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi"); }
  static stream_status filter(const code_index &index, block_state &state, const char *begin,
                              const char *end, bool at_eof, block_room &room);
};

struct sse2_kernel {
  static constexpr std::string_view name = "sse2";
  using line_search = sse2::search;
  using judge = judge_words;
  using printed_judge = no_printed_judge;
  static bool cpu_runs() { return true; } // part of every x86-64 CPU
  static stream_status filter(const code_index &index, block_state &state, const char *begin,
                              const char *end, bool at_eof, block_room &room);
};
#endif

#ifdef GROVIN_NEON_KERNELS
struct neon_kernel {
  static constexpr std::string_view name = "neon";
  using line_search = neon::search;
  using judge = judge_words;
  using printed_judge = no_printed_judge;
  static bool cpu_runs() { return true; } // part of every aarch64 CPU
  static stream_status filter(const code_index &index, block_state &state, const char *begin,
                              const char *end, bool at_eof, block_room &room);
};
#endif

// Plain C++, for any CPU.
struct words_kernel {
  static constexpr std::string_view name = "words";
  using line_search = search_words;
  using judge = judge_words;
  using printed_judge = no_printed_judge;
  static bool cpu_runs() { return true; }
  static stream_status filter(const code_index &index, block_state &state, const char *begin,
                              const char *end, bool at_eof, block_room &room);
};

template <class... kernel> struct kernel_types {};

// The table: quickest first, and the last runs on every CPU.
using kernel_list = kernel_types<
#ifdef GROVIN_X86_KERNELS
    avx2_kernel, sse2_kernel,
#endif
#ifdef GROVIN_NEON_KERNELS
    neon_kernel,
#endif
    words_kernel>;

// Calls `each` with a value of each kernel's row, in the table's order.
template <class visit, class... kernel>
void for_each_kernel(kernel_types<kernel...> /*list*/, visit &&each) {
  (each(kernel{}), ...);
}

template <class visit> void for_each_kernel(visit &&each) {
  for_each_kernel(kernel_list{}, each);
}

// A row as the filter takes it at run time.
struct kernel_entry {
  std::string_view name;
  bool (*cpu_runs)();
  block_filter filter;
};

template <class... kernel> constexpr auto entries_of(kernel_types<kernel...> /*list*/) {
  return std::array<kernel_entry, sizeof...(kernel)>{
      kernel_entry{kernel::name, kernel::cpu_runs, kernel::filter}...};
}

inline constexpr auto kernel_entries = entries_of(kernel_list{});
