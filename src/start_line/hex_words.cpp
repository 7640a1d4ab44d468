// The table of hex digit pairs, made once.
#include "start_line/hex_words.h"

const hex_pairs &hex_pair_table() {
  static const hex_pairs table = [] {
    hex_pairs pairs{};
    const signed char *digit = scan_classes.digit[1];
    for (int pair = 0; pair < 65536; ++pair) {
      // The low byte comes first in the text: "1a" is pair 0x6131, which gives 1 and 10 and is
      // stored as 0x1a.
      const int first = digit[pair & 0xff];
      const int second = digit[pair >> 8];
      // Both non-digit results exceed 0xff, so scan_four_hex can reject either pair with one
      // comparison.
      pairs.value[pair] = static_cast<uint16_t>(first < 0    ? 0x200
                                                : second < 0 ? 0x100 | first
                                                             : first << 4 | second);
    }
    return pairs;
  }();
  return table;
}
