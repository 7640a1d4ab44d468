// The one code format a trace writer prints every start line in: a fixed count of hex digits
// right after the marker. After a stretch that the judge of every shape judged, the block loop
// takes the format of its last line, and judges the stretches after it with a judge that reads
// that format alone, while the format holds; a batch that does not hold it goes to the judge of
// every shape.
#pragma once

#include <cstddef>
#include <cstdint>

#include "code_index.h"
#include "start_line/byte_runs.h"
#include "start_line/marker.h"

// The count of hex digits of the code of a start line as the format's judge takes it, or 0 when
// the line has none such: 1 to 8 digits right after the marker, then a byte that is no digit and
// no x. The line has usual_line bytes at hand.
inline unsigned printed_digits(const char *line) {
  const char *code = line + start_marker.size();
  unsigned digits = 0;
  while (digits < 9 && in_run<byte_run::hex_digits>(static_cast<unsigned char>(code[digits])))
    ++digits;
  if (digits == 0 || digits > 8 || (code[digits] | 0x20) == 'x')
    return 0;
  return digits;
}

// When the block loop takes a format, and when it gives it up. Each batch the format's judge
// cannot take costs a credit, and a stretch it takes whole gives the credit back; once the
// credit is spent, the format is dropped, and the loop waits some stretches before it takes one
// again, twice as many after each drop, so that a trace whose lines change format often pays
// for few tries.
struct printed_state {
  static constexpr unsigned full_credit = 4;
  static constexpr unsigned longest_wait = 1024; // stretches: 8 MiB

  unsigned digits = 0; // of the format taken, 1 to 8; 0 while none is
  unsigned credit = 0;
  unsigned wait = 0;      // stretches to wait before a format is taken again
  unsigned next_wait = 1; // the wait after the next drop

  bool taken() const { return digits != 0; }

  // After a stretch that the judge of every shape judged: takes the format of `line`, its last
  // line, unless the loop waits. A stretch of other lines or of other formats does no harm: the
  // batches that do not hold the format soon spend the credit.
  void after_stretch(const char *line) {
    if (wait > 0) {
      --wait;
      return;
    }
    digits = printed_digits(line);
    credit = full_credit;
  }

  // After a batch the format's judge could not take.
  void missed() {
    if (--credit != 0)
      return;
    digits = 0;
    wait = next_wait;
    next_wait = next_wait * 2 < longest_wait ? next_wait * 2 : longest_wait;
  }

  // After a stretch the format's judge took whole.
  void took_stretch() {
    credit = full_credit;
    next_wait = 1;
  }
};

// The judge of a printed format for a kernel that has none: the block loop then never takes one.
struct no_printed_judge {
  static constexpr bool exists = false;
  static constexpr size_t lanes = 1;
  template <unsigned digits>
  static uint32_t judge(const char * /*base*/, const uint32_t * /*offsets*/, size_t /*lines*/,
                        const code_index & /*index*/, uint32_t & /*selected*/) {
    return 0;
  }
};
