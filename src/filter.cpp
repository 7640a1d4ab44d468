#include "filter.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "io.h"
#include "scan.h"

namespace {

constexpr std::string_view start_marker = "/* start TP 0x";

// The bytes of a start line are held back until its code is known. The code is read from the
// line's first 64 KiB, which bounds what is held even for a line padded without end.
constexpr size_t code_window = 64 * 1024;

struct line_verdict {
  bool start_line;    // the line begins with the start marker (or may, once more input comes)
  tp_answer answer;   // for a start line: keep, drop or undecided
  const char *resume; // where to look for the next line start
};

// The marker counts only at the start of a line, so only bytes that follow a line end (the pair
// "\n/") can open a block. Returns the next such line start in [from, end), or end.
const char *next_slash_line(const char *from, const char *end) {
  while (from < end) {
    const auto *line_end = static_cast<const char *>(std::memchr(from, '\n', end - from));
    if (line_end == nullptr || line_end + 1 == end)
      return end;
    if (line_end[1] == '/')
      return line_end + 1;
    from = line_end + 1;
  }
  return end;
}

line_verdict judge_line(const code_set &set, const char *line, const char *end, bool at_eof) {
  const size_t available = end - line;
  if (available < start_marker.size()) {
    const bool prefix = std::memcmp(line, start_marker.data(), available) == 0;
    return {prefix && !at_eof, tp_answer::undecided, line};
  }
  if (std::memcmp(line, start_marker.data(), start_marker.size()) != 0)
    return {false, tp_answer::undecided, line};
  const char *text = line + start_marker.size();
  const char *limit = available < code_window ? end : line + code_window;
  const auto *line_end = static_cast<const char *>(std::memchr(text, '\n', limit - text));
  const char *text_end = line_end != nullptr ? line_end : limit;
  const bool complete = line_end != nullptr || at_eof || available >= code_window;
  return {true, tp_selected(set, {text, static_cast<size_t>(text_end - text)}, complete), text_end};
}

} // namespace

tp_answer tp_selected(const code_set &set, std::string_view text, bool complete) {
  const scanned_number code = scan_number(text, radix::hex);
  if (!complete && code.length == text.size())
    return tp_answer::undecided;
  return code.found && code_set_contains(set, code.value) ? tp_answer::keep : tp_answer::drop;
}

filter_status filter_input(const code_set &set, int in, int out, size_t block_size) {
  std::vector<char> buffer(code_window + block_size);
  char *const begin = buffer.data();
  size_t held = 0;        // bytes of an undecided start line, moved to the front of the buffer
  bool line_start = true; // the next byte read begins a line
  bool keep = true;       // the header is always copied
  for (;;) {
    const ssize_t n = read_some(in, begin + held, block_size);
    if (n < 0)
      return {errno, 0};
    const bool at_eof = n == 0;
    if (at_eof && held == 0)
      return {};
    const char *const end = begin + held + n;
    const char *run = begin; // first byte not yet written or dropped
    const char *line = held > 0 || line_start ? begin : next_slash_line(begin, end);
    held = 0;
    while (line < end) {
      const line_verdict verdict = judge_line(set, line, end, at_eof);
      if (verdict.start_line && verdict.answer == tp_answer::undecided) {
        held = end - line;
        break;
      }
      if (verdict.start_line && (verdict.answer == tp_answer::keep) != keep) {
        if (keep) {
          if (int error = write_all(out, {run, static_cast<size_t>(line - run)}))
            return {0, error};
        }
        run = line;
        keep = !keep;
      }
      line = next_slash_line(verdict.resume, end);
    }
    if (keep && run < end - held) {
      if (int error = write_all(out, {run, static_cast<size_t>(end - held - run)}))
        return {0, error};
    }
    if (held > 0)
      std::memmove(begin, end - held, held);
    line_start = held > 0 || end[-1] == '\n';
    if (at_eof)
      return {};
  }
}
