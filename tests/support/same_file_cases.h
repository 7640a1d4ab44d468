// The runs whose standard output is the file of their standard input, as a shell opens it, which
// each system's same-file test takes as its table; and the checks of a refused run. Each system
// says how its shell opens the output: POSIX flags, or Windows' access and disposition.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "run_grovin.h"

const std::string same_file_refusal =
    "grovin: error reading standard input: it is the same file as standard output\n";

template <class opening> struct same_file_case {
  const char *name;   // the shell's form of the run
  const char *output; // the trace itself, or a hard link to it
  opening opened;     // how the shell opens the output
  bool emptied;       // the shell empties the file before grovin starts
};

template <class opening> void PrintTo(const same_file_case<opening> &c, std::ostream *os) {
  *os << c.name;
}

// The rows, from the ways a shell opens a file for output: emptied (>), appended to (>>), and
// read and written (1<>).
template <class opening>
std::vector<same_file_case<opening>> same_file_cases(opening emptied, opening appended,
                                                     opening read_and_written) {
  return {
      {"truncated", "trace", emptied, true},                  // <trace >trace
      {"appended", "trace", appended, false},                 // <trace >>trace
      {"read_and_written", "trace", read_and_written, false}, // <trace 1<>trace
      {"hard_link_appended", "link", appended, false},        // <trace >>link
      {"hard_link_truncated", "link", emptied, true},         // <trace >link
  };
}

// A refused run: the message and status 2, and the trace as the shell left it, `now` being what
// the file holds after the run. A run that had to be ended shows another status (142 on POSIX
// systems, SIGALRM).
template <class opening>
void expect_refused(const same_file_case<opening> &c, const std::string &trace,
                    const std::string &err, int status, const std::string &now) {
  EXPECT_EQ(same_file_refusal, err);
  EXPECT_EQ(2, status);
  const std::string file = c.emptied ? "" : trace;
  EXPECT_EQ(file.size(), now.size()); // a file that grew would be far too long to show
  if (now.size() < 1000) {
    EXPECT_EQ(visible(file), visible(now));
  }
}
