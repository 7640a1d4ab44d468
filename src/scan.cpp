// Reads one number from a text as scanf reads it.
#include "scan.h"

#include <algorithm>

namespace {

int32_t code_from(uint64_t magnitude, bool negative, radix base) {
  if (base == radix::hex) {
    if (magnitude > UINT32_MAX)
      return -1;
    const auto bits = static_cast<uint32_t>(magnitude);
    return static_cast<int32_t>(negative ? 0u - bits : bits);
  }
  const int64_t value =
      negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// One body for both radices, so that each gets its own constant multiplier.
template <radix base> scanned_number scan(std::string_view text) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
  const size_t size = text.size();
  const signed char *digit = scan_classes.digit[base == radix::hex];
  size_t i = 0;
  while (i < size && scan_classes.space[bytes[i]])
    ++i;
  const size_t spaces = i;
  bool negative = false;
  if (i < size && (bytes[i] == '+' || bytes[i] == '-')) {
    negative = bytes[i] == '-';
    ++i;
  }
  if (base == radix::hex && i + 1 < size && bytes[i] == '0' && (bytes[i + 1] | 0x20) == 'x')
    i += 2; // a prefix must be followed by a digit, or there is no number
  const size_t digits = i;
  // Past 2^33 a number is out of range whatever follows, so it stops growing there; every
  // digit is still consumed.
  const uint64_t saturated = uint64_t{1} << 33;
  uint64_t magnitude = 0;
  for (int d; i < size && (d = digit[bytes[i]]) >= 0; ++i)
    if (magnitude < saturated)
      magnitude = magnitude * (base == radix::hex ? 16 : 10) + static_cast<uint64_t>(d);
  if (i == digits)
    return {false, 0, spaces, i};
  return {true, code_from(magnitude, negative, base), spaces, i};
}

} // namespace

scanned_number scan_number(std::string_view text, radix base) {
  return base == radix::hex ? scan<radix::hex>(text) : scan<radix::decimal>(text);
}
