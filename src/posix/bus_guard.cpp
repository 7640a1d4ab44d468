// The SIGBUS handler of a mapped input and the process-wide state it needs.
#include "bus_guard.h"

#include <atomic>
#include <functional>
#include <sys/mman.h>

namespace {

// What the handler must reach, so it is global: the range now watched, and the lowest page of
// it that the handler replaced with zeros (null while none was).
struct watched_range {
  std::atomic<char *> begin{nullptr};
  std::atomic<char *> end{nullptr};
  std::atomic<size_t> page{0};
  std::atomic<char *> zeroed{nullptr};
};
watched_range watched;

// A touch of a page past the file's new end: map zeros over it and the rest of the range and
// return, so that the load is tried again and the filter reaches its next check of the file.
void on_bus(int /*signal*/, siginfo_t *info, void * /*context*/) {
  char *const fault = static_cast<char *>(info->si_addr);
  char *const begin = watched.begin;
  char *const end = watched.end;
  const std::less<const char *> before;
  // A signal sent by a process (si_code 0 or below) carries no address to trust.
  if (info->si_code > 0 && begin != nullptr && !before(fault, begin) && before(fault, end)) {
    char *const first = begin + static_cast<size_t>(fault - begin) / watched.page * watched.page;
    void *zeros = mmap(first, static_cast<size_t>(end - first), PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      if (watched.zeroed == nullptr || before(first, watched.zeroed))
        watched.zeroed = first;
      return;
    }
  }
  (void)std::signal(SIGBUS, SIG_DFL);
  (void)std::raise(SIGBUS);
}

sigset_t bus_only() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGBUS);
  return set;
}

} // namespace

bus_guard::bus_guard() {
  watched.zeroed = nullptr;
  struct sigaction action = {};
  action.sa_sigaction = on_bus;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &previous_action);
  // A fault while SIGBUS is blocked ends the process whatever the handler: a parent that left it
  // blocked would turn a file cut short into a crash.
  const sigset_t bus_signal = bus_only();
  sigset_t previous_mask;
  pthread_sigmask(SIG_UNBLOCK, &bus_signal, &previous_mask);
  was_blocked = sigismember(&previous_mask, SIGBUS) == 1;
}

bus_guard::~bus_guard() {
  stop_watching();
  sigaction(SIGBUS, &previous_action, nullptr);
  // The owner has unmapped every watched page by now, and a SIGBUS sent meanwhile has been
  // taken, so the mask can be as it was.
  if (was_blocked) {
    const sigset_t bus_signal = bus_only();
    pthread_sigmask(SIG_BLOCK, &bus_signal, nullptr);
  }
}

void bus_guard::watch(char *begin, size_t length, size_t page) {
  watched.page = page;
  watched.begin = begin;
  watched.end = begin + (length + page - 1) / page * page;
}

void bus_guard::stop_watching() {
  watched.begin = nullptr;
  watched.end = nullptr;
}

bool bus_guard::zeroed() const {
  return watched.zeroed != nullptr;
}
