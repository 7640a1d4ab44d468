// grovin: copies a Probex trace from standard input to standard output, keeping its header and
// the TP blocks whose minor codes are named on the command line.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>

#include "code_index.h"
#include "code_list.h"
#include "code_set.h"
#include "error_text.h"
#include "filter.h"
#include "system.h"
#include "write_batch.h"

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

// The message goes out in one writev (on Windows, which has none, in a write a piece), and
// without taking memory: it may be that there is none. It names grovin, as other tools' messages
// name theirs, so that a batch's log says which step of a pipe wrote it. The name is fixed, not
// taken from argv[0], so that every system and every way of starting grovin gives the same bytes.
int stream_failed(std::string_view what, std::string_view why) {
  iovec message[] = {piece_of("grovin: "), piece_of(what), piece_of(why), piece_of("\n")};
  (void)write_pieces(STDERR_FILENO, message, std::size(message));
  return status_stream_error;
}

// A std::bad_alloc cannot always be thrown where memory ran out: the exception takes memory of
// its own, from the heap that is full or from a reserve that the C++ runtime takes as the program
// starts and may have found no room for. So memory that runs out while the code lists are read
// ends the run here, in the allocation that failed, before anything is written.
[[noreturn]] void code_lists_too_large() {
  std::_Exit(stream_failed("error reading the code lists: ", std::strerror(ENOMEM)));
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
  // Not reached: every failure has its case above. g++ warns of a function that could end
  // without a return.
  return status_stream_error;
}

} // namespace

int main(int argc, char *argv[]) {
  set_up_streams();
  // Reading the parameters and the code lists in them may run out of memory; nothing after needs
  // any that it does not check for.
  std::set_new_handler(code_lists_too_large);
  try {
    argv = utf8_parameters(argc, argv);
  } catch (const std::bad_alloc &) {
    return stream_failed("error reading the code lists: ", std::strerror(ENOMEM));
  }

  if (argc < 2) {
    iovec text[] = {piece_of(banner), piece_of(usage)};
    const stream_status status = write_pieces(STDOUT_FILENO, text, std::size(text));
    return status.ok() ? status_usage : report(status);
  }

  // Refused before anything is written, so that a file opened for appending stays as it was.
  if (const std::string_view why = same_stream(); !why.empty())
    return read_failed(why);

  // The last parameter is read first, so its messages come first. The filter's index is made
  // before anything is written too, so that a code list too large for memory leaves no output
  // that would pass for a selection.
  std::string head(banner);
  code_set selection;
  for (int i = argc - 1; i >= 1; --i)
    parse_parameter(argv[i], selection, head);
  const std::unique_ptr<code_index> index = make_code_index(selection);
  // From here on nothing is allocated but what the filter takes without throwing, and checks
  // before it writes the head.
  std::set_new_handler(nullptr);

  if (code_count(selection) == 0) {
    if (const stream_status status = write_all(STDOUT_FILENO, head); !status.ok())
      return report(status);
    (void)write_all(STDERR_FILENO, "no minor codes specified.\n");
    return status_no_codes;
  }

  // The filter writes the head once it has the memory it needs.
  return report(filter_input(*index, head, STDIN_FILENO, STDOUT_FILENO));
}
