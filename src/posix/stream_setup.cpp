// The standard streams on POSIX systems: a closed pipe ends the run by its signal.
#include "system.h"

#include <csignal>

// A reader that goes away (grovin ... | head) ends the run quietly, as it does for any filter,
// even when the parent left SIGPIPE ignored or blocked.
void set_up_streams() {
  (void)std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
}
