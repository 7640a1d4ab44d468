/*
 * Starts the built program in a child process with the standard streams a test asks for, and
 * collects its output and exit status. run_grovin opens the streams, has start_grovin fork and
 * exec, feeds a piped input, and reads the results back after wait_grovin returns. Output goes to
 * files, not pipes, so the child cannot block on unread output while the parent is still feeding
 * it. A descriptor of -1 stands for a stream closed in the child. The SIGBUS probe at the end is
 * separate and runs in the test's own process.
 */
#include "run_grovin.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A write may take only part of the data, so the loop goes on from `done`: after 4096 of 10000
// bytes it asks for the remaining 5904.
void write_fully(int fd, const std::string &data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return; // grovin may stop reading early (usage text, empty selection, write error)
    done += static_cast<size_t>(n);
  }
}

// Sets up the child's standard input; returns the pipe's write end for the parent, or -1.
int child_input(const grovin_run &run, int &child_fd) {
  int pipe_fds[2];
  switch (run.in) {
  case stdin_from::file:
    child_fd = temp_file();
    write_fully(child_fd, run.input);
    // The child shares this offset, which the write left at the end; without the rewind it would
    // read nothing.
    lseek(child_fd, 0, SEEK_SET);
    return -1;
  case stdin_from::pipe:
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) // the child must not hold the feeding end open
      throw std::runtime_error("pipe failed");
    child_fd = pipe_fds[0];
    return pipe_fds[1];
  case stdin_from::directory:
    child_fd = open(".", O_RDONLY | O_DIRECTORY);
    return -1;
  case stdin_from::closed:
    child_fd = -1;
    return -1;
  }
  return -1;
}

// In the child between fork and exec: takes on what the parent leaves behind.
void take_on(const parent_state &parent) {
  // Ignored signals and the signal mask survive exec, so the program starts with them.
  for (int signal : parent.ignored)
    std::signal(signal, SIG_IGN);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal : parent.blocked)
    sigaddset(&blocked, signal);
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
  const rlimit address_space{parent.address_space, parent.address_space};
  if (parent.address_space != RLIM_INFINITY)
    setrlimit(RLIMIT_AS, &address_space);
  const rlimit stack{parent.stack, parent.stack};
  if (parent.stack != RLIM_INFINITY)
    setrlimit(RLIMIT_STACK, &stack);
  const rlimit file_size{parent.file_size, parent.file_size};
  if (parent.file_size != RLIM_INFINITY)
    setrlimit(RLIMIT_FSIZE, &file_size);
}

} // namespace

int temp_file() {
  FILE *file = std::tmpfile();
  if (file == nullptr)
    throw std::runtime_error("tmpfile failed");
  const int fd = dup(fileno(file)); // the file is already unlinked; the copy keeps it alive
  std::fclose(file);
  return fd;
}

// Polls every 10 ms, up to 1000 times, until two counts in a row agree on more than half the
// capacity: over 32768 for a pipe of 65536 bytes. An empty pipe, 0 twice, does not pass.
bool wait_until_pipe_full(int pipe_out) {
  int before = 0;
  for (int tries = 0; tries < 1000; ++tries) {
    usleep(10000);
    int queued = 0;
    ioctl(pipe_out, FIONREAD, &queued);
    if (queued == before && queued > fcntl(pipe_out, F_GETPIPE_SZ) / 2)
      return true;
    before = queued;
  }
  return false;
}

// Takes over `fd` and closes it. The rewind is needed because the child's writes moved the shared
// offset.
std::string read_back(int fd) {
  std::string text;
  char chunk[65536];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<size_t>(n));
  close(fd);
  return text;
}

std::vector<std::string> grovin_command() {
  std::vector<std::string> words;
#ifdef GROVIN_EMULATOR
  words = {GROVIN_EMULATOR};
#endif
  words.emplace_back(GROVIN_BINARY);
  return words;
}

pid_t start_grovin(const std::vector<std::string> &args, int in, int out, int err, unsigned seconds,
                   const parent_state &parent) {
  std::vector<std::string> words = grovin_command();
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    // run_grovin ignores SIGPIPE in the parent, and exec would keep that. The reset comes before
    // take_on, so that a test can still have it ignored.
    std::signal(SIGPIPE, SIG_DFL);
    take_on(parent);
    in >= 0 ? dup2(in, STDIN_FILENO) : close(STDIN_FILENO);
    out >= 0 ? dup2(out, STDOUT_FILENO) : close(STDOUT_FILENO);
    err >= 0 ? dup2(err, STDERR_FILENO) : close(STDERR_FILENO);
    alarm(seconds);               // kept across exec: a run that never ends is ended
    execvp(argv[0], argv.data()); // the emulator, if any, is found on the PATH
    _exit(127);
  }
  return pid;
}

// A child ended by signal 9 gives 137; one whose exec failed gives 127.
int wait_grovin(pid_t pid) {
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

grovin_result run_grovin(const grovin_run &run) {
  std::signal(SIGPIPE, SIG_IGN); // feeding a child that stopped reading must not end the test
  int in_fd = -1;
  const int feed = child_input(run, in_fd);
  const int out_fd = run.out == stdout_to::file       ? temp_file()
                     : run.out == stdout_to::dev_full ? open("/dev/full", O_WRONLY)
                                                      : -1;
  const int err_fd = temp_file();

  const pid_t pid = start_grovin(run.args, in_fd, out_fd, err_fd, 60, run.parent);
  // With the parent's copy of the read end open, feeding a child that has exited could block on a
  // full pipe instead of failing.
  if (in_fd >= 0)
    close(in_fd);
  if (feed >= 0) {
    write_fully(feed, run.input);
    // Gives the child its end of input, so it must come before the wait.
    close(feed);
  }
  const int status = wait_grovin(pid);

  grovin_result result;
  result.out = run.out == stdout_to::file ? read_back(out_fd) : "";
  if (run.out == stdout_to::dev_full)
    close(out_fd);
  result.err = read_back(err_fd);
  result.status = status;
  return result;
}

namespace {

// What the probe's SIGBUS handler must reach: the probe's map, and the address the fault named.
struct bus_probe {
  char *map = nullptr;
  size_t length = 0;
  std::atomic<char *> named{nullptr};
};
bus_probe probe;

void on_probe_bus(int /*signal*/, siginfo_t *info, void * /*context*/) {
  probe.named = static_cast<char *>(info->si_addr);
  // Puts readable pages over the whole map, so that the faulting load succeeds when it runs again.
  mmap(probe.map, probe.length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
}

} // namespace

// Maps two pages of a file, cuts the file to one and reads the second page's first byte. True when
// the fault named exactly that byte: map + 4096 with pages of 4096 bytes.
bool bus_names_the_page() {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const int fd = temp_file();
  probe.length = 2 * page;
  if (ftruncate(fd, static_cast<off_t>(probe.length)) != 0)
    return false;
  void *map = mmap(nullptr, probe.length, PROT_READ, MAP_PRIVATE, fd, 0);
  const bool cut = ftruncate(fd, static_cast<off_t>(page)) == 0;
  close(fd);
  if (map == MAP_FAILED || !cut)
    return false;
  probe.map = static_cast<char *>(map);
  probe.named = nullptr;
  struct sigaction action = {};
  struct sigaction previous = {};
  action.sa_sigaction = on_probe_bus;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &previous);
  (void)*static_cast<const volatile char *>(probe.map + page);
  sigaction(SIGBUS, &previous, nullptr);
  munmap(map, probe.length);
  return probe.named == probe.map + page;
}
