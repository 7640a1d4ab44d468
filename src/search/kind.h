// The kinds of search a build may hold, and which of them this build holds.
#pragma once

// The x86 searches count the bits of a chunk in 64-bit words, which only x86-64 has: a 32-bit x86
// build takes the plain search, with SSE2 or without.
#if defined(__x86_64__) && !defined(GROVIN_PORTABLE)
#define GROVIN_X86_SEARCH 1
#elif defined(__aarch64__) && !defined(__ARM_BIG_ENDIAN) && !defined(GROVIN_PORTABLE)
#define GROVIN_NEON_SEARCH 1
#endif

enum class search_kind { words, sse2, avx2, neon };

inline const char *search_name(search_kind kind) {
  switch (kind) {
  case search_kind::sse2:
    return "sse2";
  case search_kind::avx2:
    return "avx2";
  case search_kind::neon:
    return "neon";
  default:
    return "words";
  }
}
