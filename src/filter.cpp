// The block loop: finds the start lines in the bytes each source gives and writes the kept blocks.
#include "filter.h"

#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <optional>

#include "batch_flips.h"
#include "input_bytes.h"
#include "input_source.h"
#include "io.h"
#include "output.h"
#include "scan.h"
#include "search/choose.h"
#include "search/portable_judge.h"
#include "search/walk.h"
#include "start_code.h"

namespace {

struct filter_state {
  bool keep = true;       // the header is always copied
  bool line_start = true; // the next byte given begins a line
  size_t held = 0;        // bytes at the end of the last ones given that need more input
};

using line_reader = std::optional<tp_answer> (*)(const code_index &index, const char *line,
                                                 const char *end, bool at_eof);

// The kept runs of a block as its lines are judged: where the run not yet written or dropped
// begins, and whether it is kept.
struct kept_runs {
  output &out;
  const char *run;
  bool keep;

  // Ends the run at `line` and starts the next, the other way.
  stream_status flip(const char *line) {
    if (keep) {
      if (stream_status status = output_add(out, run, line - run); !status.ok())
        return status;
    }
    run = line;
    keep = !keep;
    return {};
  }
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
struct filter_room {
  explicit filter_room(int out) : sink(out) {}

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
template <class search>
size_t find_lines_dense(const char *from, const char *to, uint32_t *line_ends) {
  uint32_t *next = line_ends;
  uint32_t offset = 0;
  for (const char *chunk = from; chunk < to; chunk += 64, offset += 64) {
    __builtin_prefetch(chunk + prefetch_ahead);
    const uint64_t bits = search::pairs(chunk);
    const uint64_t rest = bits & (bits - 1);
    // A chunk with fewer than two lines stores offsets that are not counted: the next chunk's
    // stores or the batch's padding write over them.
    next[0] = offset + search::trailing_zeros(bits);
    next[1] = offset + search::trailing_zeros(rest);
    if (__builtin_expect((rest & (rest - 1)) != 0, 0)) {
      uint32_t *more = next + 2;
      for (uint64_t left = rest & (rest - 1); left != 0; left &= left - 1)
        *more++ = offset + search::trailing_zeros(left);
    }
    next += search::count_ones(bits);
  }
  return static_cast<size_t>(next - line_ends);
}

// The same for a stretch where most chunks hold no line, which the pairs alone tell; the search
// then narrows the pairs of a chunk to the candidates (AVX2 only where there are three or more).
template <class search>
size_t find_lines_sparse(const char *from, const char *to, uint32_t *line_ends) {
  size_t count = 0;
  for (const char *chunk = from; chunk < to; chunk += 64) {
    __builtin_prefetch(chunk + prefetch_ahead);
    uint64_t bits = search::pairs(chunk);
    if (bits == 0)
      continue;
    const auto offset = static_cast<uint32_t>(chunk - from);
    for (bits = search::narrow(chunk, bits); bits != 0; bits &= bits - 1)
      line_ends[count++] = offset + search::trailing_zeros(bits);
  }
  return count;
}

// What reading a line tells the loop: go on to the next line, wait at this line for more input
// (its code may run on past the bytes at hand), or stop on the write that failed.
struct line_result {
  enum { go_on, wait_for_input, failed } next;
  stream_status status; // the write's error, when failed
};

// Where the judge of a printed format stopped in a stretch: at the batch `first` that does not
// hold the format, which the judge of every shape takes from there to the stretch's end, or at
// the count when it judged every batch; or on the write that failed.
struct printed_run {
  stream_status status;
  size_t first;
};

// Flips the runs where the lanes of a batch from `first` on change the selection.
inline stream_status flip_batch(kept_runs &runs, const char *lines, const uint32_t *line_ends,
                                size_t first, uint32_t starts, uint32_t selected) {
  for (uint32_t flips = batch_flips(starts, selected, runs.keep); flips != 0; flips &= flips - 1) {
    if (stream_status status =
            runs.flip(lines + line_ends[first + static_cast<unsigned>(__builtin_ctz(flips))]);
        !status.ok())
      return status;
  }
  return {};
}

// Judges the batches of a stretch with the judge of a printed format, up to the first batch that
// does not hold it, which costs the format a credit.
template <class printed, unsigned digits>
printed_run judge_printed_as(const code_index &index, const char *lines, const uint32_t *line_ends,
                             size_t count, kept_runs &runs, printed_state &format) {
  for (size_t first = 0; first < count; first += printed::lanes) {
    const size_t batch = std::min(count - first, printed::lanes);
    uint32_t selected = 0;
    const uint32_t starts =
        printed::template judge<digits>(lines, line_ends + first, batch, index, selected);
    if (starts == 0) {
      format.missed();
      return {{}, first};
    }
    if (stream_status status = flip_batch(runs, lines, line_ends, first, starts, selected);
        !status.ok())
      return {status, count};
  }
  format.took_stretch();
  return {{}, count};
}

// The same for a format of 1 to 8 digits, each count compiled apart.
template <class printed>
printed_run judge_printed(const code_index &index, const char *lines, const uint32_t *line_ends,
                          size_t count, kept_runs &runs, printed_state &format) {
  switch (format.digits) {
  case 1:
    return judge_printed_as<printed, 1>(index, lines, line_ends, count, runs, format);
  case 2:
    return judge_printed_as<printed, 2>(index, lines, line_ends, count, runs, format);
  case 3:
    return judge_printed_as<printed, 3>(index, lines, line_ends, count, runs, format);
  case 4:
    return judge_printed_as<printed, 4>(index, lines, line_ends, count, runs, format);
  case 5:
    return judge_printed_as<printed, 5>(index, lines, line_ends, count, runs, format);
  case 6:
    return judge_printed_as<printed, 6>(index, lines, line_ends, count, runs, format);
  case 7:
    return judge_printed_as<printed, 7>(index, lines, line_ends, count, runs, format);
  default:
    return judge_printed_as<printed, 8>(index, lines, line_ends, count, runs, format);
  }
}

using printed_judge_run = printed_run (*)(const code_index &index, const char *lines,
                                          const uint32_t *line_ends, size_t count, kept_runs &runs,
                                          printed_state &format);

// Where judging a stretch of lines ended: at the start line whose code needs more input, or at
// the end; or on the write that failed.
struct lines_judged {
  stream_status status;
  const char *stop;
};

// Judges the lines of [begin, end) into `runs`, with the line ends of each stretch in
// `line_ends`.
template <class search, class judge, line_reader read_line, class printed,
          printed_judge_run run_printed>
lines_judged judge_lines(const code_index &index, const char *begin, const char *end, bool at_eof,
                         bool line_start, kept_runs &runs, uint32_t *line_ends,
                         printed_state &format) {
  // Judges a line with the one reader.
  const auto read_slowly = [&](const char *line) -> line_result {
    const std::optional<tp_answer> verdict = read_line(index, line, end, at_eof);
    if (verdict == tp_answer::undecided)
      return {line_result::wait_for_input, {}};
    if (verdict && (verdict == tp_answer::keep) != runs.keep) {
      if (stream_status status = runs.flip(line); !status.ok())
        return {line_result::failed, status};
    }
    return {line_result::go_on, {}};
  };
  // How the loop ends when a line read by the one reader does not let it go on.
  const auto stopped_at = [&](const char *line, const line_result &result) -> lines_judged {
    if (result.next == line_result::wait_for_input)
      return {{}, line};
    return {result.status, end};
  };
  if (line_start) {
    if (const line_result result = read_slowly(begin); result.next != line_result::go_on)
      return stopped_at(begin, result);
  }
  // Every line the chunks here hold has the bytes of a usual start line at hand, so the loop
  // tests no bounds.
  static_assert(usual_line >= chunk_reach - 64 && usual_line >= judge_reach);
  const char *chunk = begin;
  const ptrdiff_t chunks = end - begin < 64 + usual_line ? 0 : (end - begin - usual_line) / 64;
  const char *const chunks_end = begin + 64 * chunks;
  static_assert(judge::lanes <= most_lanes);
  bool dense = false;
  // After a batch whose start lines are mostly odd, the one reader reads the next 1 batch, then
  // 3, 7 and 15 while the batch after each such run is mostly odd too: a run of odd lines pays
  // for the judge once in 16 batches. `resume` is the line after the last run, or the stretch
  // where it ended.
  unsigned pause = 0;
  const char *resume = nullptr;
  for (; chunk < chunks_end; chunk = std::min(chunk + stretch_size, chunks_end)) {
    const char *to = std::min(chunk + stretch_size, chunks_end);
    const size_t count = dense ? find_lines_dense<search>(chunk, to, line_ends)
                               : find_lines_sparse<search>(chunk, to, line_ends);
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
        const printed_run run = run_printed(index, lines, line_ends, count, runs, format);
        if (!run.status.ok())
          return {run.status, end};
        first = run.first;
      }
    }
    for (; first < count; first += judge::lanes) {
      const size_t batch = std::min(count - first, judge::lanes);
      const batch_verdict verdict = judge::judge(lines, line_ends + first, batch, index);
      if (__builtin_expect(verdict.odd == 0, 1)) {
        if (stream_status status =
                flip_batch(runs, lines, line_ends, first, verdict.starts, verdict.selected);
            !status.ok())
          return {status, end};
        continue;
      }
      // The odd lines go to the one reader, the others keep the judge's answers, in order.
      for (size_t k = 0; k < batch; ++k) {
        const char *line = lines + line_ends[first + k];
        if ((verdict.odd >> k) & 1) {
          if (const line_result result = read_slowly(line); result.next != line_result::go_on)
            return stopped_at(line, result);
        } else if (((verdict.starts >> k) & 1) && ((verdict.selected >> k) & 1) != runs.keep) {
          if (stream_status status = runs.flip(line); !status.ok())
            return {status, end};
        }
      }
      if (2 * __builtin_popcount(verdict.odd) <= __builtin_popcount(verdict.starts))
        continue;
      const bool again = first == 0 ? resume == chunk : resume == lines + line_ends[first];
      pause = again ? std::min(2 * pause + 1, 15u) : 1;
      const size_t last = std::min(count, first + judge::lanes * (pause + 1));
      for (size_t k = first + batch; k < last; ++k) {
        const char *line = lines + line_ends[k];
        if (const line_result result = read_slowly(line); result.next != line_result::go_on)
          return stopped_at(line, result);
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
    if (const line_result result = read_slowly(line); result.next != line_result::go_on)
      return stopped_at(line, result);
  }
  return {{}, end};
}

// Filters the bytes [begin, end) and writes the kept ones. Leaves in state.held the count of
// bytes at the end that belong to a start line whose code needs more input.
template <class search, class judge, line_reader read_line, class printed,
          printed_judge_run run_printed>
stream_status filter_bytes(const code_index &index, filter_state &state, const char *begin,
                           const char *end, bool at_eof, filter_room &room) {
  output &out = room.sink;
  kept_runs runs{out, begin, state.keep};
  const lines_judged judged = judge_lines<search, judge, read_line, printed, run_printed>(
      index, begin, end, at_eof, state.line_start, runs, room.line_ends, room.printed);
  if (!judged.status.ok())
    return judged.status;
  const char *const stop = judged.stop;
  if (runs.keep) {
    if (stream_status status = output_add(out, runs.run, stop - runs.run); !status.ok())
      return status;
  }
  state.keep = runs.keep;
  state.line_start = stop < end || end[-1] == '\n';
  state.held = static_cast<size_t>(end - stop);
  return output_flush(out);
}

using bytes_filter = stream_status (*)(const code_index &index, filter_state &state,
                                       const char *begin, const char *end, bool at_eof,
                                       filter_room &room);

// The block loop for each kernel, each compiled whole (flatten) for that kernel's instruction
// set, so that the search sits inside the loop instead of behind a call per 64 bytes. The one
// reader goes inside too: out of line, a file of markers alone took 2.6 times the CPU time of the
// loop before the batches, and 1.8 times in line; the usual lines pay 0.3 instructions a start
// line more for it (AMD EPYC, Linux 7.3). The judge of a printed format stays out of line, called
// once a stretch: in line, it made the loop slower for the lines it does not take. Each line
// below defines the three functions it names.
#define GROVIN_BYTES_FILTER(filter_name, reader_name, printed_name, search, judge, printed,        \
                            attributes)                                                            \
  attributes std::optional<tp_answer> reader_name(const code_index &index, const char *line,       \
                                                  const char *end, bool at_eof) {                  \
    return read_start_line<search>(index, line, end, at_eof);                                      \
  }                                                                                                \
  [[gnu::noinline]] attributes printed_run printed_name(                                           \
      const code_index &index, const char *lines, const uint32_t *line_ends, size_t count,         \
      kept_runs &runs, printed_state &format) {                                                    \
    return judge_printed<printed>(index, lines, line_ends, count, runs, format);                   \
  }                                                                                                \
  attributes stream_status filter_name(const code_index &index, filter_state &state,               \
                                       const char *begin, const char *end, bool at_eof,            \
                                       filter_room &room) {                                        \
    return filter_bytes<search, judge, reader_name, printed, printed_name>(index, state, begin,    \
                                                                           end, at_eof, room);     \
  }

GROVIN_BYTES_FILTER(filter_bytes_words, read_start_line_words, judge_printed_words, search_words,
                    judge_words, no_printed_judge, __attribute__((flatten)))
#ifdef GROVIN_X86_SEARCH
GROVIN_BYTES_FILTER(filter_bytes_sse2, read_start_line_sse2, judge_printed_sse2, search_sse2,
                    judge_words, no_printed_judge, __attribute__((flatten)))
GROVIN_BYTES_FILTER(filter_bytes_avx2, read_start_line_avx2, judge_printed_avx2_run, search_avx2,
                    judge_avx2, judge_printed_avx2, __attribute__((target("avx2,bmi"), flatten)))
#endif
#ifdef GROVIN_NEON_SEARCH
GROVIN_BYTES_FILTER(filter_bytes_neon, read_start_line_neon, judge_printed_neon, search_neon,
                    judge_words, no_printed_judge, __attribute__((flatten)))
#endif

struct kernel {
  search_kind kind;
  bytes_filter filter;
};

// The kernels this build holds, the quickest first; a run takes the first that the CPU has.
constexpr kernel kernels[] = {
#ifdef GROVIN_X86_SEARCH
    {search_kind::avx2, filter_bytes_avx2},
    {search_kind::sse2, filter_bytes_sse2},
#endif
#ifdef GROVIN_NEON_SEARCH
    {search_kind::neon, filter_bytes_neon},
#endif
    {search_kind::words, filter_bytes_words},
};

// The kernel a run takes: the quickest this CPU has, or the one the tests ask for.
const kernel &choose_kernel(std::optional<search_kind> wanted) {
  for (const kernel &each : kernels)
    if (wanted ? each.kind == *wanted : cpu_has(each.kind))
      return each;
  return kernels[std::size(kernels) - 1];
}

// The one block loop, over any source of the bytes, after the head. A source always has its read
// buffer once the head is out: a map that is refused later falls back to reads.
template <class source>
stream_status filter_from(source &input, const code_index &index, std::string_view head,
                          filter_room &room, bytes_filter filter) {
  if (!input.has_buffer())
    return read_out_of_memory();
  if (stream_status status = write_all(room.sink.fd, head); !status.ok())
    return status;
  filter_state state;
  for (;;) {
    if (stream_status status = input.next(state.held); !status.ok())
      return status;
    const input_bytes &bytes = input.bytes();
    if (bytes.begin == bytes.end)
      return {};
    room.sink.mapped = bytes.mapped;
    room.sink.input_end = bytes.end;
    const stream_status status = filter(index, state, bytes.begin, bytes.end, bytes.last, room);
    if (!status.ok())
      return status;
    // A file cut while the last bytes were written, into a full pipe say, ends the run with the
    // same error as a cut anywhere before.
    if (bytes.last)
      return input.intact();
  }
}

} // namespace

stream_status filter_input(const code_index &index, std::string_view head, int in, int out,
                           const filter_options &options) {
  const bytes_filter filter = choose_kernel(options.search).filter;
  const std::unique_ptr<filter_room> room(new (std::nothrow) filter_room(out));
  if (room == nullptr)
    return read_out_of_memory();
  return with_input_source(in, out, options, [&](auto &input) {
    return filter_from(input, index, head, *room, filter);
  });
}

stream_status filter_input(const code_set &set, int in, int out, const filter_options &options) {
  return filter_input(*make_code_index(set), {}, in, out, options);
}

std::vector<search_kind> usable_searches() {
  std::vector<search_kind> usable;
  for (const kernel &each : kernels)
    if (cpu_has(each.kind))
      usable.push_back(each.kind);
  return usable;
}
