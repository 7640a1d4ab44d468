// The CPU time this thread has used, by which the file source weighs mapping against reading.
#pragma once

#include <ctime>

// In nanoseconds. Time the thread did not run (another process had the CPU) is left out, so
// that a busy machine does not make one source look dearer than the other.
inline long long thread_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
