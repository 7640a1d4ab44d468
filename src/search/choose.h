// Which searches this build holds, and the one place that chooses among them, once, by what the
// CPU has.
#pragma once

#include "portable.h"

// The x86 searches count the bits of a chunk in 64-bit words, which only x86-64 has: a 32-bit x86
// build takes the plain search, with SSE2 or without.
#if defined(__x86_64__) && !defined(GROVIN_PORTABLE)
#define GROVIN_X86_SEARCH 1
#include "avx2.h"
#include "avx2_judge.h"
#include "avx512bw.h"
#include "avx512bw_judge.h"
#include "sse2.h"
#elif defined(__aarch64__) && !defined(__ARM_BIG_ENDIAN) && !defined(GROVIN_PORTABLE)
#define GROVIN_NEON_SEARCH 1
#include "neon.h"
#endif

enum class search_kind { words, sse2, avx2, avx512bw, neon };

// Whether this CPU can run a search of this build.
inline bool cpu_has(search_kind kind) {
  switch (kind) {
  case search_kind::words:
#ifdef GROVIN_X86_SEARCH
  case search_kind::sse2: // part of every x86-64 CPU
#endif
#ifdef GROVIN_NEON_SEARCH
  case search_kind::neon: // part of every aarch64 CPU
#endif
    return true;
#ifdef GROVIN_X86_SEARCH
  case search_kind::avx2:
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
  case search_kind::avx512bw:
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi");
#endif
  default:
    return false;
  }
}

// The quickest search this build holds and this CPU runs. AVX2 comes before AVX-512BW: on an
// AMD EPYC with both (Linux 7.3) the filter took longer with AVX-512BW, paired medians of 21
// runs of CPU time: 1.03x on a trace where every line opens a block, 1.13x on a usual trace,
// and 1.20x on the first with one aligned load a chunk in place of two.
inline search_kind best_search() {
  for (search_kind kind :
       {search_kind::avx2, search_kind::avx512bw, search_kind::neon, search_kind::sse2})
    if (cpu_has(kind))
      return kind;
  return search_kind::words;
}
