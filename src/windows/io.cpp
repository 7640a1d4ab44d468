// Reads and writes on Windows, on the handles behind the C runtime's descriptors: writes go on
// until every byte is out.
#include "system.h"

#include <algorithm>
#include <windows.h>

#include "handle.h"
#include "write_batch.h"

namespace {

// ReadFile and WriteFile take a 32-bit count: larger pieces go in several calls.
constexpr size_t most_at_once = size_t{1} << 30;

// Writes all of [data, data + size), or returns the system's code for why it could not.
DWORD write_fully(HANDLE out, const char *data, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(out, data, static_cast<DWORD>(std::min(size, most_at_once)), &written, nullptr))
      return GetLastError();
    // A pipe that whoever made it left in no-wait mode takes nothing while it is full: let the
    // reader run, and try again.
    if (written == 0)
      Sleep(1);
    data += written;
    size -= written;
  }
  return ERROR_SUCCESS;
}

} // namespace

stream_status read_out_of_memory() {
  return read_error(ERROR_NOT_ENOUGH_MEMORY);
}

ssize_t read_some(int fd, char *data, size_t size) {
  DWORD got = 0;
  if (ReadFile(handle_of(fd), data, static_cast<DWORD>(std::min(size, most_at_once)), &got,
               nullptr))
    return got;
  // The end of a pipe: every writer has closed it.
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

// A reader that went away: a pipe closed at its other end (Wine says "not connected").
bool reader_gone(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

// What a run ends with when its reader went away (grovin ... | more, then q): a failure, but a
// quiet one, as SIGPIPE ends a run on other systems, with no message.
constexpr UINT status_reader_gone = 2;

// Windows has no call that writes many pieces at once: each piece goes in a write of its own.
stream_status write_pieces(int fd, iovec *pieces, size_t count) {
  const HANDLE out = handle_of(fd);
  const iovec *const end = pieces + count;
  for (const iovec *piece = pieces; piece != end; ++piece) {
    const DWORD error =
        write_fully(out, static_cast<const char *>(piece->iov_base), piece->iov_len);
    if (reader_gone(error))
      ExitProcess(status_reader_gone);
    if (error != ERROR_SUCCESS)
      return write_error(static_cast<int>(error));
  }
  return {};
}
