// Reads the input on Windows into one buffer that keeps room in front for the bytes the filter
// still needs.
#include "read_source.h"

#include <cstdlib>
#include <windows.h>

#include "handle.h"
#include "system.h"

read_source::read_source(int fd, size_t read_size)
    : fd(fd), read_size(read_size),
      buffer(static_cast<char *>(std::malloc(code_limit + read_size))) {}

stream_status read_source::intact() const {
  const HANDLE file = handle_of(fd);
  LARGE_INTEGER size{};
  LARGE_INTEGER reached{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) ||
      !SetFilePointerEx(file, LARGE_INTEGER{}, &reached, FILE_CURRENT))
    return {};
  return size.QuadPart < reached.QuadPart ? file_shrank() : stream_status{};
}

stream_status read_source::next(size_t held) {
  if (!buffer.had())
    return read_out_of_memory();
  char *const begin = buffer.hold(held, buffer.start());
  const ssize_t n = read_some(fd, buffer.start(), read_size);
  if (n < 0)
    return read_error(static_cast<int>(GetLastError()));
  if (n == 0) {
    // The end of a file that is now shorter than what was read of it is no end: bytes went.
    if (stream_status status = intact(); !status.ok())
      return status;
  }
  buffer.give(begin, buffer.start() + n, n == 0);
  return {};
}
