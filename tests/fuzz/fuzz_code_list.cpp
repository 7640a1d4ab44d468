// Fuzzes the code list parser: the bytes are split at NUL into parameters, read the way the
// program reads them, and the set is checked against a naive reference parser that keeps a list
// of the ranges it added and answers by linear search.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "code_index.h"
#include "code_list.h"
#include "code_set.h"

namespace {

// What the naive parser collects: the ranges in the order added, overlaps and duplicates included,
// each number it read, and the message text expected of the real parser.
struct reference_parse {
  std::vector<std::pair<int64_t, int64_t>> ranges;
  std::vector<int64_t> mentioned;
  std::string messages;
};

// Reads one number at `p` the way %d or %x does; returns the characters used, 0 for none.
size_t reference_number(const std::string &s, size_t p, bool hex, int64_t &code) {
  // Blanks and a sign count towards the returned length, since the caller advances by it.
  size_t i = p;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
    ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    negative = s[i++] == '-';
  const size_t first_digit = i;
  uint64_t value = 0;
  for (; i < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[i]))
                              : std::isdigit(static_cast<unsigned char>(s[i])));
       ++i) {
    const int digit = std::isdigit(static_cast<unsigned char>(s[i]))
                          ? s[i] - '0'
                          : std::tolower(static_cast<unsigned char>(s[i])) - 'a' + 10;
    // The cap at 2^40 keeps a long run of digits from wrapping 64 bits, yet stays above every
    // 32-bit limit tested below.
    value = std::min<uint64_t>(value * (hex ? 16 : 10) + static_cast<uint64_t>(digit), 1ull << 40);
  }
  // Blanks or a sign without a digit leave `code` untouched.
  if (i == first_digit)
    return 0;
  if (hex) {
    // Hex past 32 bits saturates to all ones, so 1FFFFFFFF gives code -1 whatever its sign;
    // 80000000 gives INT32_MIN.
    const uint32_t bits = value > 0xFFFFFFFFu ? 0xFFFFFFFFu
                          : negative          ? 0u - static_cast<uint32_t>(value)
                                              : static_cast<uint32_t>(value);
    code = static_cast<int32_t>(bits);
  } else {
    const int64_t signed_value =
        negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    // Decimal clamps instead of wrapping: 4294967295 becomes 2147483647, not -1.
    code = std::clamp<int64_t>(signed_value, INT32_MIN, INT32_MAX);
  }
  return i - p;
}

void reference_list(std::string token, reference_parse &ref) {
  // One x anywhere makes the whole token hex: 0x10-1f becomes 010-1f, codes 16 to 31.
  const bool hex = token.find_first_of("xX") != std::string::npos;
  if (hex)
    token.erase(
        std::remove_if(token.begin(), token.end(), [](char c) { return c == 'x' || c == 'X'; }),
        token.end());
  size_t p = 0;
  // Numbers need no separator: 1-5-7 adds 1 to 5, then reads -7 as a number of its own.
  while (p < token.size()) {
    int64_t first = 0;
    int64_t last = 0;
    const size_t used = reference_number(token, p, hex, first);
    if (used == 0) {
      // Ranges added before the failure stay: 5z adds 5, then reports z.
      ref.messages += "Unable to scan " + token.substr(p) + "\n";
      return;
    }
    // Recorded before the range is known to be good, so that codes of rejected ranges are probed
    // too.
    ref.mentioned.push_back(first);
    p += used;
    if (p < token.size() && token[p] == '-') {
      const size_t used_last = reference_number(token, p + 1, hex, last);
      if (used_last == 0) {
        // The text reported starts at the dash, and the first number is not added.
        ref.messages += "unable to scan remainder of parameter " + token.substr(p) + "\n";
        return;
      }
      ref.mentioned.push_back(last);
      p += 1 + used_last;
    } else {
      last = first;
    }
    // A reversed range such as 9-3 adds nothing and gives no message.
    if (first <= last)
      ref.ranges.emplace_back(first, last);
  }
}

bool reference_contains(const reference_parse &ref, int64_t code) {
  for (auto [first, last] : ref.ranges)
    if (first <= code && code <= last)
      return true;
  return false;
}

uint64_t reference_count(std::vector<std::pair<int64_t, int64_t>> ranges) {
  std::sort(ranges.begin(), ranges.end());
  uint64_t count = 0;
  int64_t covered = INT64_MIN; // highest code counted so far
  for (auto [first, last] : ranges) {
    // Counts only what lies past `covered`: 1 to 5 and 3 to 8 give 5 + 3 = 8.
    first = std::max(first, covered + 1);
    if (first <= last) {
      count += static_cast<uint64_t>(last - first + 1);
      covered = last;
    }
  }
  return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> parameters;
  // With <=, empty input or a trailing NUL still yields an empty parameter.
  for (size_t start = 0; start <= input.size();) {
    const size_t end = std::min(input.find('\0', start), input.size());
    parameters.push_back(input.substr(start, end - start));
    start = end + 1;
  }

  code_set set;
  std::string messages;
  reference_parse ref;
  // Last parameter first, for both parsers alike, because the messages are compared as one string.
  for (auto parameter = parameters.rbegin(); parameter != parameters.rend(); ++parameter) {
    parse_parameter(*parameter, set, messages);
    for (size_t start = 0; start <= parameter->size();) {
      const size_t end = std::min(parameter->find_first_of(" ,", start), parameter->size());
      reference_list(parameter->substr(start, end - start), ref);
      start = end + 1;
    }
  }

  // The count exposes wrongly selected codes that no probe below would hit.
  if (messages != ref.messages || code_count(set) != reference_count(ref.ranges))
    std::abort();
  const std::unique_ptr<code_index> index = make_code_index(set);
  std::vector<int64_t> probes = {INT32_MIN, -1, 0, 1, INT32_MAX};
  // The neighbours catch ranges off by one; 64-bit arithmetic lets INT32_MAX + 1 be formed and
  // skipped.
  for (int64_t code : ref.mentioned)
    for (int64_t near = code - 1; near <= code + 1; ++near)
      if (near >= INT32_MIN && near <= INT32_MAX)
        probes.push_back(near);
  for (int64_t probe : probes) {
    const auto code = static_cast<int32_t>(probe);
    const bool expected = reference_contains(ref, probe);
    if (code_set_contains(set, code) != expected || code_index_contains(*index, code) != expected)
      std::abort();
  }
  return 0;
}
