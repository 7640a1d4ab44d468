// The block loop, written once over a kernel's line search, batch judge and reader of a start
// line: it finds the start lines in the bytes a source gives, judges them a batch at a time, and
// hands the kept runs to the output. Each kernel compiles it for its own instructions
// (kernels/NAME.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "batch_flips.h"
#include "code_index.h"
#include "kernels/portable_judge.h"
#include "kernels/printed_format.h"
#include "kernels/walk.h"
#include "output.h"
#include "start_line/readers.h"
#include "stream_status.h"

// Where the loop is between two runs of it: the selection, and what the last bytes left.
struct block_state {
  bool keep = true;       // the header is always copied
  bool line_start = true; // the next byte given begins a line
  size_t held = 0;        // bytes at the end of the last ones given that need more input
};

// The lines of a stretch of chunks are found first, as offsets from its start, then judged in
// batches. 8 KiB keep the stretch and its offsets in the first-level cache; a line takes two
// bytes at least, so a stretch holds at most 4096 lines.
constexpr ptrdiff_t stretch_size = 8192;
constexpr size_t stretch_lines = stretch_size / 2;

// The most lanes any judge takes at once.
constexpr size_t most_lanes = 16;
static_assert(most_lanes <= batch_flips_lanes);

// What the block loop works in: the output's copies and batch, and the line ends of a stretch.
// Taken from the heap once a run, so that the stack of a run stays small: once the heap has the
// whole address space, the stack cannot grow, not even for the message that says so.
struct block_room {
  explicit block_room(output_target &target) : sink(target) {}

  output sink;
  // The code format the start lines are printed in, when the loop has taken one.
  printed_state printed;
  // The line ends of a stretch, with room for a batch of copies of the last (see judge_lines).
  uint32_t line_ends[stretch_lines + 2 * most_lanes];
};

// The line loops ask for the bytes a stretch ahead of those they search. The CPU's own
// prefetcher falls behind once the judge and the copies of kept pieces take their turn: with it,
// the tiny trace took 0.63 to 0.81 of the CPU time with 50 codes and 0.67 with a random half, the
// normal trace 0.92 (1 GiB mapped, AMD EPYC family 26, Linux 7.3). A prefetch never faults, so
// the bytes past a map's end cost nothing.
constexpr ptrdiff_t prefetch_ahead = stretch_size;

// After a stretch of at least a line in every four chunks, the next one stores its lines without
// a branch on the chunk; after a sparser one, it skips the chunks without lines.
constexpr size_t dense_lines = stretch_size / 64 / 4;

// The line ends before the lines that begin with '/' in the chunks [from, to), as offsets from
// `from`, by two stores a chunk whatever it holds: a start line as trace writers print it takes
// more than 32 bytes, so a chunk holds at most two of them, and a loop takes any more. `line_ends`
// must have room for two more than it is given.
template <class line_search>
size_t find_lines_dense(const char *from, const char *to, uint32_t *line_ends) {
  uint32_t *next = line_ends;
  uint32_t offset = 0;
  for (const char *chunk = from; chunk < to; chunk += 64, offset += 64) {
    __builtin_prefetch(chunk + prefetch_ahead);
    const uint64_t bits = line_search::pairs(chunk);
    const uint64_t rest = bits & (bits - 1);
    // A chunk with fewer than two lines stores offsets that are not counted: the next chunk's
    // stores or the batch's padding write over them.
    next[0] = offset + line_search::trailing_zeros(bits);
    next[1] = offset + line_search::trailing_zeros(rest);
    if (__builtin_expect((rest & (rest - 1)) != 0, 0)) {
      uint32_t *more = next + 2;
      for (uint64_t left = rest & (rest - 1); left != 0; left &= left - 1)
        *more++ = offset + line_search::trailing_zeros(left);
    }
    next += line_search::count_ones(bits);
  }
  return static_cast<size_t>(next - line_ends);
}

// The same for a stretch where most chunks hold no line, which the pairs alone tell; the search
// then narrows the pairs of a chunk to the candidates (AVX2 only where there are three or more).
template <class line_search>
size_t find_lines_sparse(const char *from, const char *to, uint32_t *line_ends) {
  size_t count = 0;
  for (const char *chunk = from; chunk < to; chunk += 64) {
    __builtin_prefetch(chunk + prefetch_ahead);
    uint64_t bits = line_search::pairs(chunk);
    if (bits == 0)
      continue;
    const auto offset = static_cast<uint32_t>(chunk - from);
    for (bits = line_search::narrow(chunk, bits); bits != 0; bits &= bits - 1)
      line_ends[count++] = offset + line_search::trailing_zeros(bits);
  }
  return count;
}

// The kept runs of a block as its lines are judged: where the run not yet written or dropped
// begins, and whether it is kept.
struct kept_runs {
  output &out;
  const char *run;
  bool keep;

  // Ends the run at `line` and starts the next, the other way.
  stream_status flip(const char *line) {
    if (keep) {
      if (stream_status status = out.kept(run, line - run); !status.ok())
        return status;
    }
    run = line;
    keep = !keep;
    return {};
  }
};

// The reader of a start line in every shape, which a kernel compiles with its own search.
using line_reader = std::optional<tp_answer> (*)(const code_index &index, const char *line,
                                                 const char *end, bool at_eof);

// What a step of the loop tells it: go on to the next line, wait at `line` for more input (its
// code may run on past the bytes at hand), or stop on the write that failed.
struct loop_step {
  enum { go_on, wait_for_input, failed } next;
  const char *line;     // where to wait, when wait_for_input
  stream_status status; // the write's error, when failed
};

// Where judging the lines of some bytes ended: at the start line whose code needs more input, or
// at the end; or on the write that failed.
struct lines_judged {
  stream_status status;
  const char *stop;
};

// What every step reads: the code index, where the bytes at hand end and whether more input may
// come, and the kept runs it writes.
struct loop_input {
  const code_index &index;
  const char *end;
  bool at_eof;
  kept_runs &runs;
};

// How the loop ends at a line whose step does not let it go on.
inline lines_judged stop_at(const loop_input &in, const loop_step &step) {
  if (step.next == loop_step::wait_for_input)
    return {{}, step.line};
  return {step.status, in.end};
}

// Reads a line with read_start_line, which reads every shape.
template <line_reader read_line> loop_step read_slowly(const loop_input &in, const char *line) {
  const std::optional<tp_answer> verdict = read_line(in.index, line, in.end, in.at_eof);
  if (verdict == tp_answer::undecided)
    return {loop_step::wait_for_input, line, {}};
  if (verdict && (verdict == tp_answer::keep) != in.runs.keep) {
    if (stream_status status = in.runs.flip(line); !status.ok())
      return {loop_step::failed, nullptr, status};
  }
  return {loop_step::go_on, nullptr, {}};
}

// Flips the selection at the lanes `flips` of the batch at `first`.
inline stream_status take_flips(const loop_input &in, const char *lines, const uint32_t *line_ends,
                                size_t first, uint32_t flips) {
  for (; flips != 0; flips &= flips - 1) {
    if (stream_status status =
            in.runs.flip(lines + line_ends[first + static_cast<unsigned>(__builtin_ctz(flips))]);
        !status.ok())
      return status;
  }
  return {};
}

// Takes the answers of a batch of usual lines: its flips, without a branch a line.
inline stream_status take_answers(const loop_input &in, const char *lines,
                                  const uint32_t *line_ends, size_t first,
                                  const batch_verdict &verdict) {
  return take_flips(in, lines, line_ends, first,
                    batch_flips(verdict.starts, verdict.selected, in.runs.keep));
}

// Where the judge of a printed format stopped in a stretch: at the batch `first` that does not
// hold the format, which the judge of every shape takes from there to the stretch's end, or at
// the count when it judged every batch; or on the write that failed.
struct printed_run {
  stream_status status;
  size_t first;
};

// Judges the batches of a stretch with the judge of a printed format, up to the first batch that
// does not hold it, which costs the format a credit.
template <class printed, unsigned digits>
printed_run judge_printed_as(const loop_input &in, const char *lines, const uint32_t *line_ends,
                             size_t count, printed_state &format) {
  for (size_t first = 0; first < count; first += printed::lanes) {
    const size_t batch = std::min(count - first, printed::lanes);
    uint32_t selected = 0;
    const uint32_t lanes =
        printed::template judge<digits>(lines, line_ends + first, batch, in.index, selected);
    if (lanes == 0) {
      format.missed();
      return {{}, first};
    }
    if (stream_status status = take_flips(in, lines, line_ends, first,
                                          every_line_flips(lanes, selected, in.runs.keep));
        !status.ok())
      return {status, count};
  }
  format.took_stretch();
  return {{}, count};
}

// The same for any format, each count of digits compiled apart. A kernel calls it out of line,
// once a stretch (see kernels/avx2.cpp).
template <class printed>
printed_run judge_printed(const loop_input &in, const char *lines, const uint32_t *line_ends,
                          size_t count, printed_state &format) {
  switch (format.digits) {
  case 1:
    return judge_printed_as<printed, 1>(in, lines, line_ends, count, format);
  case 2:
    return judge_printed_as<printed, 2>(in, lines, line_ends, count, format);
  case 3:
    return judge_printed_as<printed, 3>(in, lines, line_ends, count, format);
  case 4:
    return judge_printed_as<printed, 4>(in, lines, line_ends, count, format);
  case 5:
    return judge_printed_as<printed, 5>(in, lines, line_ends, count, format);
  case 6:
    return judge_printed_as<printed, 6>(in, lines, line_ends, count, format);
  case 7:
    return judge_printed_as<printed, 7>(in, lines, line_ends, count, format);
  default:
    return judge_printed_as<printed, 8>(in, lines, line_ends, count, format);
  }
}

using printed_judge_run = printed_run (*)(const loop_input &in, const char *lines,
                                          const uint32_t *line_ends, size_t count,
                                          printed_state &format);

// Reads the odd lines of a batch with read_start_line; the others keep the judge's answers, in
// order.
template <line_reader read_line>
loop_step read_odd_lines(const loop_input &in, const char *lines, const uint32_t *line_ends,
                         size_t batch, const batch_verdict &verdict) {
  for (size_t k = 0; k < batch; ++k) {
    const char *line = lines + line_ends[k];
    if ((verdict.odd >> k) & 1) {
      if (const loop_step step = read_slowly<read_line>(in, line); step.next != loop_step::go_on)
        return step;
    } else if (((verdict.starts >> k) & 1) && ((verdict.selected >> k) & 1) != in.runs.keep) {
      if (stream_status status = in.runs.flip(line); !status.ok())
        return {loop_step::failed, nullptr, status};
    }
  }
  return {loop_step::go_on, nullptr, {}};
}

// Judges the lines of [begin, end) into `runs`, with the line ends of each stretch in
// `line_ends`, step by step: judge the stretch with the judge of its printed format, when the
// loop has taken one, up to a batch that does not hold it; judge a batch; read its odd lines with
// read_start_line; after a batch of mostly odd lines, read on with read_start_line for a while;
// wait for input at a line whose code may go on; else go on.
template <class line_search, class judge, line_reader read_line, class printed,
          printed_judge_run run_printed>
lines_judged judge_lines(const loop_input &in, const char *begin, bool line_start,
                         uint32_t *line_ends, printed_state &format) {
  const char *const end = in.end;
  if (line_start) {
    if (const loop_step step = read_slowly<read_line>(in, begin); step.next != loop_step::go_on)
      return stop_at(in, step);
  }
  // Every line the chunks here hold has the bytes of a usual start line at hand, so the loop
  // tests no bounds.
  static_assert(usual_line >= chunk_reach - 64 && usual_line >= judge_reach);
  const char *chunk = begin;
  const ptrdiff_t chunks = end - begin < 64 + usual_line ? 0 : (end - begin - usual_line) / 64;
  const char *const chunks_end = begin + 64 * chunks;
  static_assert(judge::lanes <= most_lanes);
  bool dense = false;
  // After a batch whose start lines are mostly odd, read_start_line reads the next 1 batch, then
  // 3, 7 and 15 while the batch after each such run is mostly odd too: a run of odd lines pays
  // for the judge once in 16 batches. `resume` is the line after the last run, or the stretch
  // where it ended.
  unsigned pause = 0;
  const char *resume = nullptr;
  for (; chunk < chunks_end; chunk = std::min(chunk + stretch_size, chunks_end)) {
    const char *to = std::min(chunk + stretch_size, chunks_end);
    const size_t count = dense ? find_lines_dense<line_search>(chunk, to, line_ends)
                               : find_lines_sparse<line_search>(chunk, to, line_ends);
    dense = count >= dense_lines;
    if (count == 0)
      continue;
    // Each line begins a byte after the line end its offset gives.
    const char *lines = chunk + 1;
    // The last batch is filled with copies of the last line, which flip nothing.
    for (size_t k = count; k < count + judge::lanes; ++k)
      line_ends[k] = line_ends[count - 1];
    size_t first = 0;
    if constexpr (printed::exists) {
      static_assert(printed::lanes == judge::lanes);
      if (format.taken()) {
        const printed_run run = run_printed(in, lines, line_ends, count, format);
        if (!run.status.ok())
          return {run.status, end};
        first = run.first;
      }
    }
    for (; first < count; first += judge::lanes) {
      // Judge a batch.
      const size_t batch = std::min(count - first, judge::lanes);
      const batch_verdict verdict = judge::judge(lines, line_ends + first, batch, in.index);
      if (__builtin_expect(verdict.odd == 0, 1)) {
        if (stream_status status = take_answers(in, lines, line_ends, first, verdict);
            __builtin_expect(!status.ok(), 0))
          return {status, end};
        continue;
      }
      // Read the odd lines.
      if (const loop_step step =
              read_odd_lines<read_line>(in, lines, line_ends + first, batch, verdict);
          step.next != loop_step::go_on)
        return stop_at(in, step);
      if (2 * __builtin_popcount(verdict.odd) <= __builtin_popcount(verdict.starts))
        continue;
      // Read on with read_start_line for a while.
      const bool again = first == 0 ? resume == chunk : resume == lines + line_ends[first];
      pause = again ? std::min(2 * pause + 1, 15u) : 1;
      const size_t last = std::min(count, first + judge::lanes * (pause + 1));
      for (size_t k = first + batch; k < last; ++k) {
        const char *line = lines + line_ends[k];
        if (const loop_step step = read_slowly<read_line>(in, line); step.next != loop_step::go_on)
          return stop_at(in, step);
      }
      resume = last < count ? lines + line_ends[last] : to;
      first = last - judge::lanes; // the loop's step takes it to `last`, wrapping if need be
    }
    if constexpr (printed::exists) {
      if (!format.taken())
        format.after_stretch(lines + line_ends[count - 1]);
    }
  }
  // The last bytes, a byte at a time.
  slash_walk walk = walk_from(chunk, end);
  for (const char *line = walk_next(walk); line < end; line = walk_next(walk)) {
    if (const loop_step step = read_slowly<read_line>(in, line); step.next != loop_step::go_on)
      return stop_at(in, step);
  }
  return {{}, end};
}

// Filters the bytes [begin, end) and writes the kept ones. Leaves in state.held the count of
// bytes at the end that belong to a start line whose code needs more input. A kernel with a judge
// of a printed format names it and its out-of-line run.
template <class line_search, class judge, line_reader read_line, class printed = no_printed_judge,
          printed_judge_run run_printed = nullptr>
stream_status filter_bytes(const code_index &index, block_state &state, const char *begin,
                           const char *end, bool at_eof, block_room &room) {
  output &out = room.sink;
  kept_runs runs{out, begin, state.keep};
  const loop_input in{index, end, at_eof, runs};
  const lines_judged judged = judge_lines<line_search, judge, read_line, printed, run_printed>(
      in, begin, state.line_start, room.line_ends, room.printed);
  if (!judged.status.ok())
    return judged.status;
  const char *const stop = judged.stop;
  if (runs.keep) {
    if (stream_status status = out.kept(runs.run, stop - runs.run); !status.ok())
      return status;
  }
  state.keep = runs.keep;
  state.line_start = stop < end || end[-1] == '\n';
  state.held = static_cast<size_t>(end - stop);
  return out.finish();
}
