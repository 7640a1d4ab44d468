// What a POSIX parent may leave to grovin beside its streams.
#pragma once

#include <sys/resource.h>
#include <vector>

// Set between fork and exec: signals blocked in its mask or ignored, and limits on its address
// space, its stack and the files it writes.
struct parent_state {
  std::vector<int> blocked;
  std::vector<int> ignored;
  rlim_t address_space = RLIM_INFINITY;
  rlim_t stack = RLIM_INFINITY;
  rlim_t file_size = RLIM_INFINITY;
};
