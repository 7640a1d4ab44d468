// Windows has no writev, nor this header: the output's batches keep its shape, and each piece
// goes out in a write of its own (windows/io.cpp). CMake puts this folder on the Windows build's
// include path.
#pragma once

#include <cstddef>

struct iovec {
  void *iov_base;
  size_t iov_len;
};
