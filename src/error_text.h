// The words for the error of a failed read or write, as the system gives them, and the system's
// codes for the errors that the shared code names itself. Each system defines them in its own
// error_text.cpp.
#pragma once

#include <cstddef>
#include <string_view>

// Held in place, so that a message can be made when memory has run out.
struct error_text {
  char words[256];
  size_t size;

  std::string_view view() const { return {words, size}; }
};

// The words for `error`, the code that stream_status holds, without a line end.
error_text describe_error(int error);

// The system's codes for the errors that the shared code names itself, so that stream_status
// holds codes of one set, the system's, whoever made them: EFAULT and EIO on POSIX systems,
// ERROR_NOACCESS and ERROR_IO_DEVICE on Windows.
extern const int error_bad_address; // a write met memory that it could not read
extern const int error_device;      // a device failed
