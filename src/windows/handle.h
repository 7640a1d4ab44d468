// The handle behind a descriptor of the C runtime, which Windows' own calls take.
#pragma once

#include <io.h>
#include <windows.h>

// The C runtime gives a descriptor's handle as an integer.
inline HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); // NOLINT(performance-no-int-to-ptr)
}
