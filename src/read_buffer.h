// The buffer a reader reads into, which keeps room in front for the bytes the filter still needs:
// what the readers of every system share.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "input_bytes.h"

class read_buffer {
public:
  // Takes `memory`, from std::malloc or std::aligned_alloc, of code_limit bytes of room and then
  // the reads; null when it could not be had.
  explicit read_buffer(char *memory)
      : memory(memory, &std::free),
        fresh(memory != nullptr ? memory + code_limit : nullptr), given{fresh, fresh, false,
                                                                        nullptr} {}

  bool had() const { return memory != nullptr; }
  // Where the reads start: held bytes go before it.
  char *start() const { return fresh; }

  // Moves the last `held` bytes given before to just before `land`, where the next read lands,
  // and returns where they now begin.
  char *hold(size_t held, char *land) {
    char *const begin = land - held;
    std::memmove(begin, given.end - held, held);
    return begin;
  }
  // Gives [begin, end), with no more input after it when `last`.
  void give(const char *begin, const char *end, bool last) { given = {begin, end, last, nullptr}; }
  // Gives nothing, with nothing held, as before the first read.
  void clear() { given = {fresh, fresh, false, nullptr}; }
  const input_bytes &bytes() const { return given; }

private:
  std::unique_ptr<char, decltype(&std::free)> memory;
  char *fresh; // reads land here or, on POSIX systems, up to a page after
  input_bytes given;
};
