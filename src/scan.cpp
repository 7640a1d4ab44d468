#include "scan.h"

#include <algorithm>

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int digit_value(char c, radix base) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (base == radix::hex && c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (base == radix::hex && c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

int32_t code_from(uint64_t magnitude, bool negative, radix base) {
  if (base == radix::hex) {
    if (magnitude > UINT32_MAX)
      return -1;
    uint32_t bits = static_cast<uint32_t>(magnitude);
    return static_cast<int32_t>(negative ? 0u - bits : bits);
  }
  int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

scanned_number scan_number(std::string_view text, radix base) {
  const size_t size = text.size();
  size_t i = 0;
  while (i < size && is_space(text[i]))
    ++i;
  bool negative = false;
  if (i < size && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (base == radix::hex && i + 1 < size && text[i] == '0' &&
      (text[i + 1] == 'x' || text[i + 1] == 'X'))
    i += 2; // a prefix must be followed by a digit, or there is no number
  const size_t digits = i;
  // Saturating above 2^32 keeps every over-long number out of range without overflowing.
  const uint64_t saturated = uint64_t{1} << 33;
  uint64_t magnitude = 0;
  for (int d; i < size && (d = digit_value(text[i], base)) >= 0; ++i)
    magnitude =
        std::min(magnitude * (base == radix::hex ? 16 : 10) + static_cast<uint64_t>(d), saturated);
  if (i == digits)
    return {false, 0, i};
  return {true, code_from(magnitude, negative, base), i};
}
