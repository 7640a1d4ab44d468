#include "filter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

#include "io.h"
#include "line_search.h"
#include "scan.h"

namespace {

constexpr std::string_view start_marker = "/* start TP 0x";

// The bytes of a start line are held back until its code is known. The code is read from the
// line's first 64 KiB, which bounds what is held even for a line padded without end.
constexpr size_t code_window = size_t{64} * 1024;

// A larger pipe lets each read and write move more at once; refusal is harmless.
constexpr int pipe_size = 1 << 20;

struct filter_state {
  bool keep = true;       // the header is always copied
  bool line_start = true; // the next byte read begins a line
};

// What the line at `line` does to the selection: nothing when it is no start line, else keep or
// drop, or undecided when it (or its code) may run on past `end` and more input may come.
std::optional<tp_answer> judge_line(const code_index &index, const char *line, const char *end,
                                    bool at_eof) {
  const size_t available = end - line;
  if (available < start_marker.size()) {
    if (at_eof || std::memcmp(line, start_marker.data(), available) != 0)
      return std::nullopt;
    return tp_answer::undecided;
  }
  if (std::memcmp(line, start_marker.data(), start_marker.size()) != 0)
    return std::nullopt;
  const char *text = line + start_marker.size();
  const size_t size = std::min(available, code_window) - start_marker.size();
  int32_t code = 0;
  if (size > 8 && scan_plain_hex(text, code)) // the usual start line, read inline
    return code_index_contains(index, code) ? tp_answer::keep : tp_answer::drop;
  const bool complete = at_eof || available >= code_window;
  return tp_selected(index, {text, size}, complete);
}

// Filters the bytes [begin, end) and writes the kept ones. Returns the count of bytes at the end
// that belong to a start line whose code needs more input, or -1 with `error` set.
template <pair_method bits>
ssize_t filter_block(const code_index &index, filter_state &state, const char *begin,
                     const char *end, bool at_eof, int out, int &error) {
  bool keep = state.keep;
  const char *run = begin; // first byte not yet written or dropped
  slash_walk walk = walk_from<bits>(begin, end);
  const char *line = state.line_start ? begin : walk_next<bits>(walk);
  const char *kept_end = end;
  write_batch batch;
  for (; line < end; line = walk_next<bits>(walk)) {
    const std::optional<tp_answer> answer = judge_line(index, line, end, at_eof);
    if (!answer)
      continue;
    if (*answer == tp_answer::undecided) {
      kept_end = line;
      break;
    }
    if ((*answer == tp_answer::keep) == keep)
      continue;
    if (keep && (error = batch_add(batch, out, run, line - run)) != 0)
      return -1;
    run = line;
    keep = !keep;
  }
  if (keep && (error = batch_add(batch, out, run, kept_end - run)) != 0)
    return -1;
  if ((error = batch_flush(batch, out)) != 0)
    return -1;
  state.keep = keep;
  state.line_start = kept_end < end || end[-1] == '\n';
  return end - kept_end;
}

using block_filter = decltype(&filter_block<pair_bits_portable>);

// The block loop for each search method, each compiled whole (flatten) with that method, so that
// the vector search sits inside the loop instead of behind a call per 64 bytes.
#ifdef GROVIN_VECTOR_SEARCH
__attribute__((target("avx2"), flatten)) ssize_t
filter_block_avx2(const code_index &index, filter_state &state, const char *begin, const char *end,
                  bool at_eof, int out, int &error) {
  return filter_block<pair_bits_avx2>(index, state, begin, end, at_eof, out, error);
}

__attribute__((flatten)) ssize_t filter_block_sse2(const code_index &index, filter_state &state,
                                                   const char *begin, const char *end, bool at_eof,
                                                   int out, int &error) {
  return filter_block<pair_bits_sse2>(index, state, begin, end, at_eof, out, error);
}

block_filter best_block_filter() {
  return have_avx2() ? filter_block_avx2 : filter_block_sse2;
}
#elif defined(GROVIN_NEON_SEARCH)
__attribute__((flatten)) ssize_t filter_block_neon(const code_index &index, filter_state &state,
                                                   const char *begin, const char *end, bool at_eof,
                                                   int out, int &error) {
  return filter_block<pair_bits_neon>(index, state, begin, end, at_eof, out, error);
}

block_filter best_block_filter() {
  return filter_block_neon;
}
#else
__attribute__((flatten)) ssize_t filter_block_words(const code_index &index, filter_state &state,
                                                    const char *begin, const char *end, bool at_eof,
                                                    int out, int &error) {
  return filter_block<pair_bits_words>(index, state, begin, end, at_eof, out, error);
}

block_filter best_block_filter() {
  return filter_block_words;
}
#endif

void enlarge_pipe([[maybe_unused]] int fd) {
#ifdef F_SETPIPE_SZ
  fcntl(fd, F_SETPIPE_SZ, pipe_size);
#endif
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

filter_status filter_input(const code_set &set, int in, int out, size_t block_size) {
  const code_index index = make_code_index(set);
  enlarge_pipe(in);
  enlarge_pipe(out);
  // Reads land page-aligned at `fresh`, which the kernel copies to fastest; a held start line
  // is moved to just before it, into room kept for that.
  const size_t page = 4096;
  const size_t room = (block_size + page - 1) / page * page;
  std::unique_ptr<char, decltype(&std::free)> buffer(
      static_cast<char *>(std::aligned_alloc(page, code_window + room)), &std::free);
  if (buffer == nullptr)
    return {ENOMEM, 0};
  char *const fresh = buffer.get() + code_window;
  const block_filter filter_block = best_block_filter();
  filter_state state;
  size_t held = 0;
  // A write into a file that ends inside a page makes the kernel copy the slow way, and the
  // banner leaves the output off by its length. So each read is cut short by as much as the
  // output is off a page boundary: a block kept whole then ends its write on one.
  bool aligns = block_size > page; // until the output turns out to have no offset (a pipe)
  for (;;) {
    const off_t at = aligns ? lseek(out, 0, SEEK_CUR) : -1;
    aligns = at >= 0;
    const size_t want = block_size - static_cast<size_t>(at > 0 ? at % page : 0);
    const ssize_t n = read_some(in, fresh, want);
    if (n < 0)
      return {errno, 0};
    if (n == 0 && held == 0)
      return {};
    int error = 0;
    const ssize_t left = filter_block(index, state, fresh - held, fresh + n, n == 0, out, error);
    if (left < 0)
      return {0, error};
    std::memmove(fresh - left, fresh + n - left, static_cast<size_t>(left));
    held = static_cast<size_t>(left);
    if (n == 0)
      return {};
  }
}
