// Reading one number from the front of a text, as scanf's %d and %x read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class radix { decimal, hex };

struct scanned_number {
  bool found;    // false when the text does not start with a number
  int32_t value; // the code read, when found
  size_t length; // characters that belong to the number, or that could had the text gone on
};

// Skips leading white space, takes an optional sign (and for hex an optional 0x prefix), then
// every digit. Decimal values beyond 32 bits are held at the nearest limit; a hex value is an
// unsigned 32-bit pattern, negated when it has a '-', and FFFFFFFF when it does not fit.
scanned_number scan_number(std::string_view text, radix base);
