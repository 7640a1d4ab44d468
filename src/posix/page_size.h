// The size of a page of memory, from the one place that asks the system: reads land on its
// boundaries, and maps start on them.
#pragma once

#include <cstddef>
#include <unistd.h>

inline size_t page_size() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<size_t>(page) : 4096;
}
