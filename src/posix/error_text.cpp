// Error words on POSIX systems: strerror's, for an errno value.
#include "error_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

const int error_bad_address = EFAULT;
const int error_device = EIO;

error_text describe_error(int error) {
  error_text text{};
  const std::string_view words = std::strerror(error);
  text.size = std::min(words.size(), sizeof text.words);
  std::memcpy(text.words, words.data(), text.size);
  return text;
}
