// grovin: copies a Probex trace from standard input to standard output, keeping its header and
// the TP blocks whose minor codes are named on the command line.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>

#include "code_index.h"
#include "code_list.h"
#include "code_set.h"
#include "error_text.h"
#include "filter.h"
#include "io.h"
#include "same_stream.h"
#include "stream_setup.h"

namespace {

constexpr std::string_view banner =
    ";GROVIN: Probex selection utility, version " GROVIN_VERSION "\n"
    ";The header and the selected TP blocks of the input follow.\n";

constexpr std::string_view usage =
    "Required parameters are the minor codes of interest.\n"
    "Each code is entered in decimal, or optionally in hex.\n"
    "An x anywhere in a parameter means that parameter is hex.\n"
    "You may enter as many codes as you want.\n"
    "You may enter a range of codes by using smaller-larger syntax.\n"
    "Redirect STDIN and STDOUT to use files.\n";

constexpr int status_usage = 1;
constexpr int status_stream_error = 2;
// Callers of earlier versions check for 26 after an empty selection (the count of characters of
// the message, which those versions returned), so it stays 26.
constexpr int status_no_codes = 26;

// The message goes out in one write, and without taking memory: it may be that there is none.
// The message is put together in a small buffer: a run out of memory may have no room to grow
// its stack for a batch of writes.
int stream_failed(std::string_view what, std::string_view why) {
  char text[512];
  const size_t what_size = std::min(what.size(), sizeof text - 1);
  const size_t why_size = std::min(why.size(), sizeof text - 1 - what_size);
  std::memcpy(text, what.data(), what_size);
  std::memcpy(text + what_size, why.data(), why_size);
  text[what_size + why_size] = '\n';
  (void)write_all(STDERR_FILENO, {text, what_size + why_size + 1});
  return status_stream_error;
}

int read_failed(std::string_view why) {
  return stream_failed("error reading standard input: ", why);
}

// The message and the exit status of a run that stopped on `status`.
int report(const stream_status &status) {
  switch (status.failed) {
  case stream_status::failure::none:
    return 0;
  case stream_status::failure::reading:
    return read_failed(describe_error(status.error).view());
  case stream_status::failure::file_shrank:
    return read_failed("the file shrank while it was read");
  case stream_status::failure::writing:
    return stream_failed("error writing standard output: ", describe_error(status.error).view());
  }
  return status_stream_error;
}

} // namespace

int main(int argc, char *argv[]) {
  set_up_streams();

  std::string head(banner);
  if (argc < 2) {
    head += usage;
    const stream_status status = write_all(STDOUT_FILENO, head);
    return status.ok() ? status_usage : report(status);
  }

  // Refused before anything is written, so that a file opened for appending stays as it was.
  if (const std::string_view why = same_stream(); !why.empty())
    return read_failed(why);

  // The last parameter is read first, so its messages come first. The filter's index is made
  // before anything is written too, so that a code list too large for memory leaves no output
  // that would pass for a selection.
  code_set selection;
  code_index index;
  try {
    for (int i = argc - 1; i >= 1; --i)
      parse_parameter(argv[i], selection, head);
    index = make_code_index(selection);
  } catch (const std::bad_alloc &) {
    return stream_failed("error reading the code lists: ", std::strerror(ENOMEM));
  }
  if (const stream_status status = write_all(STDOUT_FILENO, head); !status.ok())
    return report(status);

  if (code_count(selection) == 0) {
    (void)write_all(STDERR_FILENO, "no minor codes specified.\n");
    return status_no_codes;
  }

  return report(filter_input(index, STDIN_FILENO, STDOUT_FILENO));
}
