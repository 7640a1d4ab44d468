// The block loop: finds the start lines in the bytes each source gives and writes the kept blocks.
#include "filter.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "file_source.h"
#include "input_bytes.h"
#include "io.h"
#include "map_source.h"
#include "output.h"
#include "read_source.h"
#include "scan.h"
#include "search/choose.h"
#include "search/walk.h"
#include "start_code.h"

namespace {

constexpr std::string_view start_marker = "/* start TP 0x";

// A larger pipe lets each read and write move more at once; refusal is harmless.
constexpr int pipe_size = 1 << 20;

struct filter_state {
  bool keep = true;       // the header is always copied
  bool line_start = true; // the next byte given begins a line
  size_t held = 0;        // bytes at the end of the last ones given that need more input
};

// Whether the 14 bytes at `line` are the start marker, in two overlapping 8-byte compares.
inline bool is_start_marker(const char *line) {
  static_assert(start_marker.size() == 14);
  uint64_t head = 0;
  uint64_t tail = 0;
  uint64_t want_head = 0;
  uint64_t want_tail = 0;
  std::memcpy(&head, line, 8);
  std::memcpy(&tail, line + 6, 8);
  std::memcpy(&want_head, start_marker.data(), 8);
  std::memcpy(&want_tail, start_marker.data() + 6, 8);
  return ((head ^ want_head) | (tail ^ want_tail)) == 0;
}

// The bytes a line needs at hand for the loop to read it: the marker, then up to eight bytes of
// blanks, sign and prefix, a word of its code and the byte after it.
constexpr ptrdiff_t usual_line = start_marker.size() + 17;

// Whether a code as read_edited_code reads it is selected, or nothing for the shapes it leaves.
inline std::optional<bool> edited_code_selected(const code_index &index, const char *text) {
  const edited_code edited = read_edited_code(text);
  if (edited.read == code_read::left)
    return std::nullopt;
  return edited.read == code_read::value && code_index_contains(index, edited.value);
}

inline tp_answer answer_of(bool selected) {
  return selected ? tp_answer::keep : tp_answer::drop;
}

// What a line too near the end of the bytes for the usual readers does to the selection:
// nothing when it is no start line, else keep or drop, or undecided when it (or its code) may
// run on past `end` and more input may come.
inline std::optional<tp_answer> read_last_line(const code_index &index, const char *line,
                                               const char *end, bool at_eof) {
  const size_t available = end - line;
  if (available < start_marker.size()) {
    if (at_eof || std::memcmp(line, start_marker.data(), available) != 0)
      return std::nullopt;
    return tp_answer::undecided;
  }
  if (!is_start_marker(line))
    return std::nullopt;
  return tp_selected(index, {line + start_marker.size(), available - start_marker.size()}, at_eof);
}

// The one reader of a line anywhere in the bytes: nothing when it is no start line, else what it
// does to the selection. The loop reads the usual start line itself and calls this for every
// other shape, for the block's first line, which no line end before it marks, and for the lines
// too near the end for the loop over whole chunks. Compiled for each search's instruction set.
template <class search>
std::optional<tp_answer> read_start_line(const code_index &index, const char *line, const char *end,
                                         bool at_eof) {
  if (end - line < usual_line)
    return read_last_line(index, line, end, at_eof);
  if (!is_start_marker(line))
    return std::nullopt;
  const char *text = line + start_marker.size();
  uint32_t code = 0;
  if (scan_four_hex(hex_pair_table(), text, code))
    return answer_of(index.low[code] != 0);
  // A marker alone, a common shape, skips the digit readers.
  if (text[0] == '\n')
    return tp_answer::drop;
  if (read_short_code(text, code) || read_signed_code(text, code))
    return answer_of(code < 0x10000 ? index.low[code] != 0
                                    : code_index_contains(index, static_cast<int32_t>(code)));
  // Text where the code goes, such as " */" or a word.
  if (opens_no_code(text))
    return tp_answer::drop;
  if (const std::optional<bool> edited = edited_code_selected(index, text))
    return answer_of(*edited);
  // The code is read from the line's first 64 KiB, whatever comes after.
  const ptrdiff_t window = std::min(end - line, static_cast<ptrdiff_t>(code_window));
  const bool whole = at_eof || window == static_cast<ptrdiff_t>(code_window);
  return read_code<search>(index, text, line + window, whole);
}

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

// Judges the lines of [begin, end) into `runs`. Leaves in `stop` the start line whose code needs
// more input, or end.
template <class search, line_reader read_line>
stream_status judge_lines(const code_index &index, const char *begin, const char *end, bool at_eof,
                          bool line_start, kept_runs &runs, const char *&stop) {
  // Judges a line with the one reader; false when it is undecided, and the rest must wait.
  const auto read_slowly = [&](const char *line, stream_status &status) {
    const std::optional<tp_answer> verdict = read_line(index, line, end, at_eof);
    if (verdict == tp_answer::undecided) {
      stop = line;
      return false;
    }
    if (verdict && (verdict == tp_answer::keep) != runs.keep)
      status = runs.flip(line);
    return true;
  };
  stream_status status;
  if (line_start && !read_slowly(begin, status))
    return status;
  if (!status.ok())
    return status;
  const hex_pairs &pairs = hex_pair_table();
  const char *chunk = begin;
  // Every line the chunks here hold has the bytes of a usual start line at hand, so the loop
  // tests no bounds. The search finds the lines that begin "/* s", or in a chunk of one or two
  // lines any that begins with '/': the marker is tested here, once.
  static_assert(usual_line >= chunk_reach - 64);
  for (; end - chunk >= 64 + usual_line; chunk += 64) {
    // Most chunks hold no line that begins with '/', which the pairs alone tell.
    uint64_t bits = search::pairs(chunk);
    if (bits == 0)
      continue;
    for (bits = search::narrow(chunk, bits); bits != 0; bits &= bits - 1) {
      const char *line = chunk + 1 + static_cast<unsigned>(__builtin_ctzll(bits));
      if (!is_start_marker(line))
        continue;
      uint32_t code = 0;
      if (__builtin_expect(scan_four_hex(pairs, line + start_marker.size(), code), 1)) {
        // Compared as the byte it is, not as a bool made from it.
        if (__builtin_expect(index.low[code] == runs.keep, 1))
          continue;
        if (status = runs.flip(line); !status.ok())
          return status;
      } else if (!read_slowly(line, status) || !status.ok()) {
        return status;
      }
    }
  }
  // The last bytes, a byte at a time.
  slash_walk walk = walk_from<search_bytes>(chunk, end);
  for (const char *line = walk_next<search_bytes>(walk); line < end;
       line = walk_next<search_bytes>(walk)) {
    if (!read_slowly(line, status) || !status.ok())
      return status;
  }
  return status;
}

// Filters the bytes [begin, end) and writes the kept ones. Leaves in state.held the count of
// bytes at the end that belong to a start line whose code needs more input.
template <class search, line_reader read_line>
stream_status filter_block(const code_index &index, filter_state &state, const char *begin,
                           const char *end, bool at_eof, output &out) {
  kept_runs runs{out, begin, state.keep};
  const char *stop = end;
  if (stream_status status =
          judge_lines<search, read_line>(index, begin, end, at_eof, state.line_start, runs, stop);
      !status.ok())
    return status;
  if (runs.keep) {
    if (stream_status status = output_add(out, runs.run, stop - runs.run); !status.ok())
      return status;
  }
  state.keep = runs.keep;
  state.line_start = stop < end || end[-1] == '\n';
  state.held = static_cast<size_t>(end - stop);
  return output_flush(out);
}

using block_filter = decltype(&filter_block<search_words, read_start_line<search_words>>);

// The block loop for each search, each compiled whole (flatten) for that search's instruction
// set, so that the search sits inside the loop instead of behind a call per 64 bytes.
#define GROVIN_BLOCK_FILTER(search, attributes)                                                    \
  attributes __attribute__((noinline)) std::optional<tp_answer> read_start_line_##search(          \
      const code_index &index, const char *line, const char *end, bool at_eof) {                   \
    return read_start_line<search_##search>(index, line, end, at_eof);                             \
  }                                                                                                \
  attributes stream_status filter_block_##search(const code_index &index, filter_state &state,     \
                                                 const char *begin, const char *end, bool at_eof,  \
                                                 output &out) {                                    \
    return filter_block<search_##search, read_start_line_##search>(index, state, begin, end,       \
                                                                   at_eof, out);                   \
  }

GROVIN_BLOCK_FILTER(words, __attribute__((flatten)))
#ifdef GROVIN_X86_SEARCH
GROVIN_BLOCK_FILTER(sse2, __attribute__((flatten)))
GROVIN_BLOCK_FILTER(avx2, __attribute__((target("avx2"), flatten)))
GROVIN_BLOCK_FILTER(avx512bw, __attribute__((target("avx512bw"), flatten)))
#endif
#ifdef GROVIN_NEON_SEARCH
GROVIN_BLOCK_FILTER(neon, __attribute__((flatten)))
#endif

block_filter best_block_filter() {
  switch (best_search()) {
#ifdef GROVIN_X86_SEARCH
  case search_kind::avx512bw:
    return filter_block_avx512bw;
  case search_kind::avx2:
    return filter_block_avx2;
  case search_kind::sse2:
    return filter_block_sse2;
#endif
#ifdef GROVIN_NEON_SEARCH
  case search_kind::neon:
    return filter_block_neon;
#endif
  default:
    return filter_block_words;
  }
}

void enlarge_pipe([[maybe_unused]] int fd) {
#ifdef F_SETPIPE_SZ
  fcntl(fd, F_SETPIPE_SZ, pipe_size);
#endif
}

// The one block loop, over any source of the bytes.
template <class source> stream_status filter_from(source &input, const code_index &index, int out) {
  const block_filter filter_block = best_block_filter();
  output sink{out};
  filter_state state;
  for (;;) {
    if (stream_status status = input.next(state.held); !status.ok())
      return status;
    const input_bytes &bytes = input.bytes();
    if (bytes.begin == bytes.end)
      return {};
    sink.mapped = bytes.mapped;
    const stream_status status =
        filter_block(index, state, bytes.begin, bytes.end, bytes.last, sink);
    if (!status.ok())
      return status;
    // A file cut while the last bytes were written, into a full pipe say, ends the run with the
    // same error as a cut anywhere before.
    if (bytes.last)
      return input.intact();
  }
}

} // namespace

tp_answer tp_selected(const code_index &index, std::string_view text, bool complete) {
  const scanned_number code = scan_number(text, radix::hex);
  // The scan takes a line end for white space; a code found past one is not on this line.
  if (code.spaces > 0 && std::memchr(text.data(), '\n', code.spaces) != nullptr)
    return tp_answer::drop;
  if (!complete && code.length == text.size())
    return tp_answer::undecided;
  return code.found && code_index_contains(index, code.value) ? tp_answer::keep : tp_answer::drop;
}

stream_status filter_input(const code_index &index, int in, int out,
                           const filter_options &options) {
  enlarge_pipe(in);
  enlarge_pipe(out);
  if (options.map_files && file_source::takes(in)) {
    file_source file(in, out, options.block_size, options.window_size, options.switch_at);
    return filter_from(file, index, out);
  }
  read_source reader(in, out, options.block_size);
  return filter_from(reader, index, out);
}

stream_status filter_input(const code_set &set, int in, int out, const filter_options &options) {
  return filter_input(make_code_index(set), in, out, options);
}
