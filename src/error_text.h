// The words for the error of a failed read or write, as the system gives them (describe_error in
// system.h).
#pragma once

#include <cstddef>
#include <string_view>

// Held in place, so that a message can be made when memory has run out.
struct error_text {
  char words[256];
  size_t size;

  std::string_view view() const { return {words, size}; }
};
