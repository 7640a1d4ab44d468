// Runs the built grovin binary as a child process with chosen standard streams.
#pragma once

#include <string>
#include <vector>

enum class stdin_from { file, pipe, directory, closed };
enum class stdout_to { file, dev_full, closed };

struct grovin_run {
  std::vector<std::string> args;
  std::string input;
  stdin_from in = stdin_from::file;
  stdout_to out = stdout_to::file;
};

// The two lines that start every run's standard output.
inline const std::string banner = ";GROVIN: Probex selection utility, version 0.2\n"
                                  ";The header and the selected TP blocks of the input follow.\n";

struct grovin_result {
  std::string out;
  std::string err;
  int status; // the exit status, or 128 + the signal that ended the process
};

grovin_result run_grovin(const grovin_run &run);

// The words that start the built program: a cross build's emulator, if any, then the binary.
std::vector<std::string> grovin_command();

// Shows every byte of `text`, so that a line end, a carriage return or a NUL shows in a failure.
std::string visible(const std::string &text);
