// Runs the built grovin binary as a child process with chosen standard streams.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "parent_state.h" // the system's own, from tests/posix/ or tests/windows/

enum class stdin_from { file, pipe, directory, closed };
enum class stdout_to { file, dev_full, closed };

struct grovin_run {
  std::vector<std::string> args;
  std::string input;
  stdin_from in = stdin_from::file;
  stdout_to out = stdout_to::file;
  parent_state parent = {};
};

// The two lines that start every run's standard output; the build names the version.
inline const std::string banner = ";GROVIN: Probex selection utility, version " GROVIN_VERSION "\n"
                                  ";The header and the selected TP blocks of the input follow.\n";

struct grovin_result {
  std::string out;
  std::string err;
  int status; // the exit status, or 128 + the signal that ended the process
};

grovin_result run_grovin(const grovin_run &run);

// The words that start the built program: a cross build's emulator, if any, then the binary.
std::vector<std::string> grovin_command();

// Starts grovin with `in`, `out` and `err` as its standard streams (-1: closed). Descriptors of
// the caller's that are not close-on-exec are inherited too. A run still going after `seconds`
// is ended by SIGALRM.
pid_t start_grovin(const std::vector<std::string> &args, int in, int out, int err,
                   unsigned seconds = 60, const parent_state &parent = {});

// Waits for a started grovin; returns its exit status, or 128 + the signal that ended it.
int wait_grovin(pid_t pid);

// Whether a load from a page past a mapped file's end raises a SIGBUS that names that page, as
// the guard against a cut file needs. qemu-user 7.2 names a later page for i386 and armhf
// programs, and no address in the map at all for s390x ones, so that there the guard maps zeros
// after the page and the load faults again without end, or the fault ends the process.
bool bus_names_the_page();

// An unlinked temporary file, open for reading and writing.
int temp_file();

// Everything in the file from its start, or in a pipe until no one writes to it; closes `fd`.
std::string read_back(int fd);

// Waits until the writer into a pipe has filled it and so is blocked in a write: the pipe holds
// most of what it can (its last page may be part full) and takes no more. False after 10 s.
bool wait_until_pipe_full(int pipe_out);

// Whether this build runs under AddressSanitizer, whose shadow memory needs far more address
// space than any low limit leaves.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Shows every byte of `text`, so that a line end, a carriage return or a NUL shows in a failure.
std::string visible(const std::string &text);
