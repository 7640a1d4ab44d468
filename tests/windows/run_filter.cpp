// The real filter over scratch files, on Windows.
#include <fcntl.h>
#include <io.h>
#include <stdexcept>
#include <windows.h>

#include "filter.h"
#include "reference.h"
#include "windows/handle.h"

namespace {

// A scratch file as a descriptor of the C runtime, as the filter takes its streams; it goes away
// when it is closed.
int scratch_file() {
  char folder[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "grv", 0, name) == 0)
    throw std::runtime_error("no name for a scratch file");
  // GetTempFileNameA, given 0 as its number, has already created an empty file under this name, so
  // CREATE_ALWAYS must replace it; CREATE_NEW would fail.
  const HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot make a scratch file");
  // The descriptor takes over the handle, so _close alone closes both and thereby deletes the
  // file.
  return _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
}

// Returns the offset after the move: a distance of 0 from FILE_CURRENT just reads the position,
// and from FILE_END gives the size.
LONGLONG move_to(int fd, LONGLONG offset, DWORD from) {
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER now{};
  SetFilePointerEx(handle_of(fd), distance, &now, from);
  return now.QuadPart;
}

} // namespace

// Writes all of `input` but starts the filter at `start`: with 10 bytes and a start of 4, it
// begins at offset 4 and must leave the offset at 10.
std::string run_filter_from(const std::string &input, size_t start, const code_set &set,
                            const filter_options &options) {
  const int in = scratch_file();
  const int out = scratch_file();
  DWORD written = 0;
  if (!WriteFile(handle_of(in), input.data(), static_cast<DWORD>(input.size()), &written,
                 nullptr) ||
      written != input.size())
    throw std::runtime_error("cannot set up scratch files");
  move_to(in, static_cast<LONGLONG>(start), FILE_BEGIN);
  const stream_status status = filter_input(set, in, out, options);
  std::string result(static_cast<size_t>(move_to(out, 0, FILE_END)), '\0');
  // Finding the size left the offset at the end, where ReadFile would get nothing.
  move_to(out, 0, FILE_BEGIN);
  DWORD got = 0;
  const bool read = ReadFile(handle_of(out), result.data(), static_cast<DWORD>(result.size()), &got,
                             nullptr) != 0;
  // Taken before _close, which invalidates the handle; the checks wait until both files are
  // closed.
  const LONGLONG offset = move_to(in, 0, FILE_CURRENT);
  _close(in);
  _close(out);
  if (!status.ok() || !read || got != result.size())
    throw std::runtime_error("the filter failed on scratch files");
  if (offset != static_cast<LONGLONG>(input.size()))
    throw std::runtime_error("the filter left the input's offset short of its end");
  return result;
}

size_t page_size() {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  return system.dwPageSize;
}

bool maps_input() {
  return false;
}
