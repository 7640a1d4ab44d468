// Keeps a file cut short under a map from ending the process with SIGBUS.
#pragma once

#include <csignal>
#include <cstddef>

// While it lives, a SIGBUS raised by a touch of the watched range maps zero pages over the rest of
// the range and lets the touch go on, and the guard notes it; the owner then checks the file and
// reports the cut as a read error. Any other SIGBUS ends the process as it would have. One guard
// at a time: the signal handler can reach only one range.
class bus_guard {
public:
  bus_guard();
  ~bus_guard();
  bus_guard(const bus_guard &) = delete;
  bus_guard &operator=(const bus_guard &) = delete;

  // Watches [begin, begin + length), rounded up to whole pages of `page` bytes.
  void watch(char *begin, size_t length, size_t page);
  void stop_watching();
  // Whether a page of a watched range was replaced with zeros since the guard was made.
  bool zeroed() const;

private:
  struct sigaction previous_action {};
  bool was_blocked = false; // SIGBUS was in the signal mask before the guard unblocked it
};
