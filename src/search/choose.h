// The searches and judges this build holds, and which of them this CPU runs. The filter keeps
// the list of them, quickest first (filter.cpp).
#pragma once

#include "kind.h"
#include "portable.h"
#include "printed_format.h"

#if defined(GROVIN_X86_SEARCH)
#include "avx2.h"
#include "avx2_judge.h"
#include "avx2_printed.h"
#include "sse2.h"
#elif defined(GROVIN_NEON_SEARCH)
#include "neon.h"
#endif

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
#endif
  default:
    return false;
  }
}
