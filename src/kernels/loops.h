// A kernel's line search, written once over the primitives of a kernel. Each vector kernel's header
// includes this file inside its own namespace, after its primitives, so that the loops compile
// once for each kernel with that kernel's instructions (for AVX2, inside the region that targets
// AVX2). For that reason it has no include guard.
//
// A kernel gives:
//   chunk                  64 bytes in vectors; a mask is a chunk of 0xff and 0 bytes
//   load(at)               the 64 bytes at `at`
//   equal(v, c)            0xff where a byte of v is c
//   both(a, b), either(a, b), but_not(a, b)   a & b, a | b, a & ~b
//   minus(v, c)            each byte less c, modulo 256
//   at_most(v, limit)      0xff where a byte of v is at most limit, unsigned
//   fold_case(v)           each byte with 0x20 set, which makes a capital letter lower case
//   bits(mask)             bit i set where byte i of the mask is 0xff
//   none(mask)             whether the mask has no byte set
//   kernel_trailing_zeros, kernel_count_ones   of a 64-bit mask
//   test_none_first        whether pairs() asks none() before bits(): where bits() takes four
//                          vectors, most chunks are turned away by one test of all four
//   narrow_every_chunk     whether narrow() narrows a chunk of one or two pairs too (see
//                          three_or_more in portable.h)

struct search {
  // 0xff where a byte is '\n' and the byte after it '/'.
  static chunk pair_bytes(const char *at) {
    return both(equal(load(at), '\n'), equal(load(at + 1), '/'));
  }

  static uint64_t pairs(const char *at) {
    const chunk found = pair_bytes(at);
    if constexpr (test_none_first) {
      if (none(found)) // most chunks: not even a line that begins with '/'
        return 0;
    }
    return bits(found);
  }

  static uint64_t narrow(const char *at, uint64_t pairs) {
    if (narrow_every_chunk ? pairs == 0 : !three_or_more(pairs))
      return pairs;
    chunk found = pair_bytes(at);
    for (size_t j = 1; j < candidate_tail_size; ++j)
      found = both(found, equal(load(at + 1 + j), candidate_tail[j]));
    return bits(found);
  }

  // 0xff in each byte of v that belongs to the run.
  template <byte_run run> static chunk in_run(chunk v) {
    if constexpr (run == byte_run::blanks)
      return either(equal(v, ' '), but_not(at_most(minus(v, '\t'), '\r' - '\t'), equal(v, '\n')));
    else if constexpr (run == byte_run::zeros)
      return equal(v, '0');
    else
      return either(at_most(minus(v, '0'), 9), at_most(minus(fold_case(v), 'a'), 5));
  }

  template <byte_run run> static const char *skip(const char *at, const char *end) {
    for (; end - at >= 64; at += 64)
      if (const uint64_t out = ~bits(in_run<run>(load(at))))
        return at + __builtin_ctzll(out);
    return search_bytes::skip<run>(at, end);
  }

  static uint32_t trailing_zeros(uint64_t mask) { return kernel_trailing_zeros(mask); }
  static uint32_t count_ones(uint64_t mask) { return kernel_count_ones(mask); }
};
