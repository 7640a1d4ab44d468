// How a read or a write of the run went: fine, or why it failed. Every function that reads the
// input or writes the output returns one, and main turns it into the message and the exit status.
// A reader that went away is the one failure that never comes back: SIGPIPE ends the run on POSIX
// systems, and on Windows write_pieces ends it itself, with ExitProcess.
#pragma once

struct stream_status {
  enum class failure {
    none,
    reading,     // reading the input failed with `error`
    file_shrank, // the input file got shorter than what was already taken of it
    writing,     // writing the output failed with `error`
  };
  failure failed = failure::none;
  // The system's code for why the call failed, for reading and writing: errno's value, or on
  // Windows GetLastError's, and never the other's. The shared code names the codes it makes or
  // compares through error_text.h; only describe_error reads them.
  int error = 0;

  bool ok() const { return failed == failure::none; }
};

inline stream_status read_error(int error) {
  return {stream_status::failure::reading, error};
}

inline stream_status write_error(int error) {
  return {stream_status::failure::writing, error};
}

inline stream_status file_shrank() {
  return {stream_status::failure::file_shrank, 0};
}
