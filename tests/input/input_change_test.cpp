// An input file that changes while it is filtered, read or mapped: one cut short is a read error
// and never a short output passed off as whole, nor a crash; one that grows is filtered to its
// new end. Each change comes while the filter is blocked on a full output pipe, so it always
// lands in the middle of the run. Checked in this process through filter_input and end to end on
// the built program; then the descriptor's offset and a file that shows no size.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "filter.h"
#include "reference.h"
#include "run_grovin.h"

namespace {

constexpr size_t mib = size_t{1} << 20;

// 16 MiB of trace: 65 kept blocks of 32 KiB (0C), each followed by a dropped one (0D), then
// dropped blocks only. The kept blocks are more than the output pipe holds, so the filter blocks
// writing them, in its first few MiB, and after them only scans, with nothing more to write until
// the end.
std::string trace() {
  const std::string line(99, '.');
  std::string text = "; header\n";
  for (int block = 0; text.size() < 16 * mib; ++block) {
    const bool kept = block % 2 == 0 && block < 130;
    text += kept ? "/* start TP 0x0C */\n" : "/* start TP 0x0D */\n";
    for (size_t size = 0; size < (kept ? 32 * 1024 : 1000); size += line.size() + 1)
      text += line + "\n";
  }
  return text;
}

const std::string &original() {
  static const std::string text = trace();
  return text;
}

const std::string extra = "/* start TP 0x0C */\nappended while the filter waited\n";

enum class change { cut, grow };

// A file holding the trace, with one descriptor for the filter and one for the change.
struct trace_file {
  int reader = -1;
  int changer = -1;

  trace_file() {
    char path[] = "/tmp/grovin-input-XXXXXX";
    changer = mkstemp(path);
    reader = open(path, O_RDONLY);
    unlink(path);
    if (changer < 0 || reader < 0 ||
        write(changer, original().data(), original().size()) !=
            static_cast<ssize_t>(original().size()))
      throw std::runtime_error("cannot write the trace file");
  }
  ~trace_file() {
    close(reader);
    close(changer);
  }

  void apply(change what, size_t cut) const {
    if (what == change::cut)
      EXPECT_EQ(0, ftruncate(changer, static_cast<off_t>(cut)));
    else
      EXPECT_EQ(static_cast<ssize_t>(extra.size()),
                pwrite(changer, extra.data(), extra.size(), static_cast<off_t>(original().size())));
  }
};

struct change_case {
  std::string name;
  bool mapped; // mapped, or read where switches is empty
  change what;
  size_t cut;                  // the file's new size, for a cut
  std::vector<off_t> switches; // where a mapped input is read instead, and back
  // A cut ahead of all that was taken, met by reads, is the end of a file that short: no error.
  bool may_read_to_cut = false;
  bool bus_blocked = false; // SIGBUS blocked in the mask the filter starts with
};

// A cut past where the filter stands meets the scan of a mapped window (the SIGBUS case, off a
// page boundary so that the new last page ends in zeros); a cut behind it meets the write of
// bytes already scanned, or for a read input an end of file below what was read. A parent may
// leave SIGBUS blocked, which would let the fault end the process as if no guard were there.
std::vector<change_case> change_cases() {
  std::vector<change_case> cases = {
      {"mapped, cut ahead of the scan", true, change::cut, 8 * mib + 100, {}},
      {"mapped, cut ahead of the scan, SIGBUS blocked",
       true,
       change::cut,
       8 * mib + 100,
       {},
       false,
       true},
      {"mapped, cut behind the scan", true, change::cut, 1 * mib, {}},
      {"read, cut behind the reads", false, change::cut, mib / 2, {}},
      {"mapped, grown", true, change::grow, 0, {}},
      {"read, grown", false, change::grow, 0, {}},
  };
  // The way changes a page before the point where the file is cut or grows, at it, or a page
  // after it: from the map to reads, or from reads to the map.
  const off_t page = sysconf(_SC_PAGESIZE);
  const off_t grown_at = static_cast<off_t>(original().size());
  for (const off_t shift : {-page, off_t{0}, page}) {
    for (const bool from_map : {true, false}) {
      const std::string way = std::string(from_map ? "mapped then read" : "read then mapped") +
                              " from " + std::to_string(shift) + " around the change, ";
      auto plan = [&](off_t offset) {
        return from_map ? std::vector<off_t>{offset + shift}
                        : std::vector<off_t>{0, offset + shift};
      };
      cases.push_back(
          {way + "cut ahead", true, change::cut, 8 * mib + 100, plan(8 * mib + 100), true});
      cases.push_back({way + "cut behind", true, change::cut, 1 * mib, plan(1 * mib)});
      cases.push_back({way + "grown", true, change::grow, 0, plan(grown_at)});
    }
  }
  return cases;
}

// Whether SIGBUS is blocked in this thread's mask.
bool bus_blocked() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGBUS) == 1;
}

// What a run under a change must show: a cut is the shrink error, with what came out a true
// prefix of the whole output (no byte of zeros that the file never held), or where reads may
// have met it before anything past it was taken, a run over the file as it was cut; growth is a
// run to the file's new end.
void expect_outcome(const change_case &c, const std::string &out, bool shrank, bool ok,
                    const std::string &whole_output, const std::string &before = "") {
  if (c.what == change::cut && !shrank && c.may_read_to_cut) {
    EXPECT_TRUE(ok) << c.name;
    EXPECT_TRUE(out == before + reference_filter(original().substr(0, c.cut), twelve())) << c.name;
  } else if (c.what == change::cut) {
    EXPECT_TRUE(shrank) << c.name;
    EXPECT_LE(out.size(), whole_output.size()) << c.name;
    EXPECT_TRUE(whole_output.compare(0, out.size(), out) == 0) << c.name << ": not a prefix";
    EXPECT_EQ(std::string::npos, out.find('\0')) << c.name << ": zeros written";
  } else {
    EXPECT_TRUE(ok) << c.name;
    EXPECT_TRUE(out == whole_output)
        << c.name << ": " << out.size() << " bytes, not " << whole_output.size();
  }
}

TEST(input_change, filter_reports_a_cut_and_follows_growth) {
  const code_set set = twelve();
  const std::string cut_output = reference_filter(original(), set);
  const std::string grown_output = reference_filter(original() + extra, set);
  const bool bus_named = bus_names_the_page();
  std::string left_out;
  for (const change_case &c : change_cases()) {
    if (c.mapped && c.what == change::cut && !bus_named) {
      left_out += "\n  " + c.name;
      continue;
    }
    trace_file file;
    int pipe_fds[2];
    ASSERT_EQ(0, pipe(pipe_fds));
    filter_options options;
    options.map_files = c.mapped;
    options.switch_offsets = c.switches;
    stream_status status;
    bool mask_kept = false;
    std::thread filter([&] {
      sigset_t bus;
      sigemptyset(&bus);
      sigaddset(&bus, SIGBUS);
      pthread_sigmask(c.bus_blocked ? SIG_BLOCK : SIG_UNBLOCK, &bus, nullptr);
      status = filter_input(set, file.reader, pipe_fds[1], options);
      mask_kept = bus_blocked() == c.bus_blocked;
      close(pipe_fds[1]);
    });
    EXPECT_TRUE(wait_until_pipe_full(pipe_fds[0]));
    file.apply(c.what, c.cut);
    const std::string out = read_back(pipe_fds[0]);
    filter.join();
    EXPECT_NE(stream_status::failure::writing, status.failed) << c.name;
    EXPECT_TRUE(mask_kept) << c.name << ": the signal mask is not as it was";
    expect_outcome(c, out, status.failed == stream_status::failure::file_shrank, status.ok(),
                   c.what == change::cut ? cut_output : grown_output);
  }
  if (!left_out.empty())
    GTEST_SKIP() << "a SIGBUS here does not name the page past the file's end (as under qemu-user "
                    "for i386, armhf and s390x), so the guard could not take the faults of a cut "
                    "under the map; left out:"
                 << left_out;
}

// Regression: a file that ends in a kept start line with no line end is held to the end of the
// input and written by the last write. When that write waited for room in a full pipe and the
// file was cut inside its last page meanwhile, the write took the zeros the kernel left there,
// and the run ended with status 0. Here the pipe is full but for the page the banner goes into,
// and the rest of the trace is dropped, so that the held line's is the one write that blocks.
std::string held_line_trace(size_t blanks) {
  std::string text = "/* start TP 0x0D\n";
  while (text.size() < 2 * mib)
    text += std::string(99, '.') + "\n";
  return text + "/* start TP 0x" + std::string(blanks, ' ') + "C";
}

// Fills a pipe of the size grovin asks for but for one page; returns what it was filled with.
std::string fill_but_a_page(int pipe_in) {
  fcntl(pipe_in, F_SETPIPE_SZ, 1 << 20);
  const long page = sysconf(_SC_PAGESIZE);
  const std::string fill(static_cast<size_t>(fcntl(pipe_in, F_GETPIPE_SZ) - page), '=');
  // A page a write: each takes a page of the pipe whole.
  for (size_t offset = 0; offset < fill.size(); offset += static_cast<size_t>(page))
    EXPECT_EQ(page, write(pipe_in, fill.data() + offset, static_cast<size_t>(page)));
  return fill;
}

// Waits until the reader of `input` has taken all of it, and the pipe it writes into has held
// still for a while: then it is blocked in its last write, as a rule. False after 10 s.
bool wait_until_blocked_in_last_write(int input, off_t size, int pipe_out) {
  int before = -1;
  for (int tries = 0; tries < 1000; ++tries) {
    usleep(10000);
    int queued = 0;
    ioctl(pipe_out, FIONREAD, &queued);
    if (lseek(input, 0, SEEK_CUR) == size && queued == before) {
      usleep(50000);
      return true;
    }
    before = queued;
  }
  return false;
}

// Writes `text` into a new unlinked file 1 MiB a write, as a trace writer that the program maps
// would; returns a descriptor to read it by and one to change it by.
std::pair<int, int> file_written_by_mib(const std::string &text) {
  char path[] = "/tmp/grovin-held-XXXXXX";
  const int changer = mkstemp(path);
  for (size_t offset = 0; changer >= 0 && offset < text.size(); offset += mib)
    EXPECT_GT(write(changer, text.data() + offset, std::min(mib, text.size() - offset)), 0);
  const int reader = open(path, O_RDONLY);
  unlink(path);
  return {reader, changer};
}

// How a run that a test cut its input under ended: whether it failed as a shrink, and what the
// program wrote to standard error.
struct run_end {
  bool shrank;
  std::string err;
};

// Waits for the run to end: the program's, started as `pid` with standard error to `err_file`,
// or, when `pid` is -1, the filter's on the thread `filter`, which leaves its `status`.
run_end wait_for_run(pid_t pid, FILE *err_file, std::thread &filter, const stream_status &status) {
  if (pid < 0) {
    filter.join();
    return {status.failed == stream_status::failure::file_shrank, ""};
  }
  const int exit_status = wait_grovin(pid);
  std::rewind(err_file);
  std::string err(4096, '\0');
  err.resize(std::fread(err.data(), 1, err.size(), err_file));
  const bool shrank =
      exit_status == 2 &&
      err == "grovin: error reading standard input: the file shrank while it was read\n";
  return {shrank, err};
}

TEST(input_change, cut_under_the_last_write_is_a_shrink) {
  enum class way { mapped, read, program };
  for (const size_t blanks : {size_t{60000}, size_t{5000}}) {
    for (const way how : {way::mapped, way::read, way::program}) {
      const std::string name = std::to_string(blanks) + " blanks, " +
                               (how == way::mapped ? "mapped"
                                : how == way::read ? "read"
                                                   : "the program");
      const std::string trace = held_line_trace(blanks);
      int pipe_fds[2];
      ASSERT_EQ(0, pipe(pipe_fds));
      const std::string fill = fill_but_a_page(pipe_fds[1]);
      const auto [reader, changer] = file_written_by_mib(trace);
      stream_status status;
      pid_t pid = -1;
      FILE *err_file = std::tmpfile();
      std::thread filter;
      if (how == way::program) {
        pid = start_grovin({"12"}, reader, pipe_fds[1], fileno(err_file));
        close(pipe_fds[1]);
      } else {
        // The banner first, as the program writes it.
        filter = std::thread([&, reader = reader] {
          filter_options options;
          options.map_files = how == way::mapped;
          options.switch_offsets = std::vector<off_t>{};
          EXPECT_EQ(static_cast<ssize_t>(banner.size()),
                    write(pipe_fds[1], banner.data(), banner.size()));
          status = filter_input(twelve(), reader, pipe_fds[1], options);
          close(pipe_fds[1]);
        });
      }
      EXPECT_TRUE(
          wait_until_blocked_in_last_write(reader, static_cast<off_t>(trace.size()), pipe_fds[0]))
          << name;
      EXPECT_EQ(0, ftruncate(changer, static_cast<off_t>(trace.size() - 300)));
      const std::string out = read_back(pipe_fds[0]);
      const run_end end = wait_for_run(pid, err_file, filter, status);
      std::fclose(err_file);
      close(reader);
      close(changer);
      // Every byte was taken before the cut: the run must tell, whether it wrote zeros (from the
      // map) or the bytes as they were (read).
      EXPECT_TRUE(end.shrank) << name << ": the cut went unseen: " << visible(end.err);
      // On a busy machine the cut may still come before the last write: then that line is left
      // out, and the run fails all the same.
      const std::string held_line = trace.substr(trace.rfind('/'));
      EXPECT_TRUE(out.size() == fill.size() + banner.size() + held_line.size() ||
                  out == fill + banner)
          << name << ": " << out.size() << " bytes";
      if (how == way::read && out.size() > fill.size() + banner.size()) {
        EXPECT_TRUE(out == fill + banner + held_line) << name;
      }
    }
  }
}

// The first offset at which `out` is not `text`'s byte at that offset, or npos.
size_t first_foreign_byte(const std::string &out, const std::string &text) {
  for (size_t offset = 0; offset < out.size(); ++offset)
    if (offset >= text.size() || out[offset] != text[offset])
      return offset;
  return std::string::npos;
}

// The map is checked before each write. Without that check, a file cut ahead of the scan while
// the filter waits on a full pipe has its lost pages read as the guard's zeros, and a MiB of them
// goes out before the error, whose status alone tells nothing. Here every line is header, so
// every byte taken is written, and the reader takes nothing until the cut: the output must be
// the file's own bytes, each at its offset, then the shrink error. The cut is in the second of
// the map's 2 MiB slices while the filter writes the first, which is more than the pipe holds.
TEST(input_change, cut_ahead_of_a_waiting_write_writes_only_the_files_bytes) {
  if (!bus_names_the_page())
    GTEST_SKIP() << "a SIGBUS here does not name the page past the file's end (as under qemu-user "
                    "for i386, armhf and s390x), so the guard cannot take the faults of a cut "
                    "under the map";
  std::string text;
  for (int line = 0; text.size() < 8 * mib; ++line)
    text += "header line " + std::to_string(line) + ", kept as every header line is\n";
  const size_t cut = 3 * mib + 100;
  for (const bool program : {false, true}) {
    const std::string name = program ? "the program" : "mapped";
    const auto [reader, changer] = file_written_by_mib(text);
    int pipe_fds[2];
    ASSERT_EQ(0, pipe(pipe_fds));
    FILE *err_file = std::tmpfile();
    pid_t pid = -1;
    stream_status status;
    std::thread filter;
    if (program) {
      pid = start_grovin({"12"}, reader, pipe_fds[1], fileno(err_file));
      close(pipe_fds[1]);
    } else {
      filter = std::thread([&, reader = reader] {
        filter_options options;
        options.switch_offsets = std::vector<off_t>{};
        status = filter_input(twelve(), reader, pipe_fds[1], options);
        close(pipe_fds[1]);
      });
    }
    EXPECT_TRUE(wait_until_pipe_full(pipe_fds[0])) << name;
    EXPECT_EQ(0, ftruncate(changer, static_cast<off_t>(cut)));
    std::string out = read_back(pipe_fds[0]);
    const run_end end = wait_for_run(pid, err_file, filter, status);
    if (program) {
      EXPECT_EQ(banner, out.substr(0, banner.size())) << name;
      out.erase(0, banner.size());
    }
    std::fclose(err_file);
    close(reader);
    close(changer);
    EXPECT_TRUE(end.shrank) << name;
    EXPECT_GE(out.size(), 2 * mib) << name << ": the first slice was not written whole";
    const size_t foreign = first_foreign_byte(out, text);
    EXPECT_TRUE(foreign == std::string::npos)
        << name << ": of " << out.size() << " bytes, the one at " << foreign << " is "
        << visible(out.substr(foreign, 1)) << ", not the file's";
  }
}

// Waits until a pipe holds more than `bytes`: then a writer has begun its write into it. False
// after 10 s.
bool wait_until_pipe_holds_more(int pipe_out, size_t bytes) {
  for (int tries = 0; tries < 1000; ++tries) {
    int queued = 0;
    ioctl(pipe_out, FIONREAD, &queued);
    if (static_cast<size_t>(queued) > bytes)
      return true;
    usleep(10000);
  }
  return false;
}

// At a switch from the map to reads, the reader goes on from the map's offset and must judge a
// shrink against how far the map had seen the file, not against its own offset. Here the map's
// first slice ends 6 bytes into a start line, which is held back; the file is cut inside that
// line while the header's write waits on a full pipe, and the reads after the switch find 3 of
// the line's bytes, fewer than the map had seen. A reader that forgot what the map saw, or
// judged by its own offset, would end the run with status 0 and the output in "\n/* ".
TEST(input_change, cut_inside_a_held_start_line_at_the_switch_to_reads_is_a_shrink) {
  const std::string header = "; header\n" + std::string(8176, '.') + "\n";
  const std::string text = header + "/* start TP 0x0C\nbody\n";
  const auto [reader, changer] = file_written_by_mib(text);
  int pipe_fds[2];
  ASSERT_EQ(0, pipe(pipe_fds));
  // The header is nearly two pages, and the pipe has room for one: its write stops after a page,
  // past the check before it, which the pipe shows.
  const std::string fill = fill_but_a_page(pipe_fds[1]);
  stream_status status;
  std::thread filter([&, reader = reader] {
    filter_options options;
    options.read_size = 4096;
    options.window_size = 16384; // slices of 8192
    options.switch_offsets = std::vector<off_t>{static_cast<off_t>(header.size())};
    status = filter_input(twelve(), reader, pipe_fds[1], options);
    close(pipe_fds[1]);
  });
  EXPECT_TRUE(wait_until_pipe_holds_more(pipe_fds[0], fill.size()));
  EXPECT_EQ(0, ftruncate(changer, static_cast<off_t>(header.size() + 3)));
  const std::string out = read_back(pipe_fds[0]);
  filter.join();
  close(reader);
  close(changer);
  EXPECT_EQ(stream_status::failure::file_shrank, status.failed);
  const size_t tail = std::min<size_t>(out.size(), 12);
  EXPECT_EQ(fill.size() + header.size(), out.size());
  EXPECT_TRUE(out == fill + header)
      << "the output ends in " << visible(out.substr(out.size() - tail));
}

// The command that starts the built program, quoted for a shell.
std::string grovin_in_shell() {
  std::string words;
  for (const std::string &word : grovin_command())
    words += "'" + word + "' ";
  return words;
}

// Starts the built program on `in` with its output into a pipe; returns its pid. A limit on its
// address space, when given, leaves no room for a mapped window, so that it reads its input.
pid_t start_limited(int in, int out, int err, rlim_t address_space, bool bus_blocked = false) {
  parent_state parent;
  if (address_space != 0)
    parent.address_space = address_space;
  if (bus_blocked)
    parent.blocked = {SIGBUS};
  return start_grovin({"12"}, in, out, err, 60, parent);
}

TEST(input_change, program_reports_a_cut_and_follows_growth) {
  const code_set set = twelve();
  const std::string cut_output = banner + reference_filter(original(), set);
  const std::string grown_output = banner + reference_filter(original() + extra, set);
  for (const change_case &c : change_cases()) {
    // The program picks its way by itself: a forced switch needs the filter in this process.
    if (!c.switches.empty())
      continue;
    // The sanitizers' shadow memory, or an emulator, needs far more address space than the limit.
    if (!c.mapped && (sanitized || grovin_command().size() > 1))
      continue;
    trace_file file;
    FILE *err_file = std::tmpfile();
    int pipe_fds[2];
    ASSERT_EQ(0, pipe(pipe_fds));
    const pid_t pid = start_limited(file.reader, pipe_fds[1], fileno(err_file),
                                    c.mapped ? 0 : 16 * mib, c.bus_blocked);
    close(pipe_fds[1]);
    EXPECT_TRUE(wait_until_pipe_full(pipe_fds[0]));
    file.apply(c.what, c.cut);
    const std::string out = read_back(pipe_fds[0]);
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    std::rewind(err_file);
    std::string err(4096, '\0');
    err.resize(std::fread(err.data(), 1, err.size(), err_file));
    std::fclose(err_file);
    ASSERT_TRUE(WIFEXITED(wait_status)) << c.name << ": ended by signal " << WTERMSIG(wait_status);
    const int exit_status = WEXITSTATUS(wait_status);
    const bool shrank =
        exit_status == 2 &&
        err == "grovin: error reading standard input: the file shrank while it was read\n";
    // The program may read a mapped file on, where mapping costs more: then a cut ahead of it
    // is where the file ends.
    change_case run = c;
    run.may_read_to_cut = c.mapped && c.cut > 4 * mib;
    if (!run.may_read_to_cut) {
      EXPECT_EQ(c.what == change::cut ? 2 : 0, exit_status) << c.name << ": " << err;
    }
    expect_outcome(run, out, shrank, exit_status == 0 && err.empty(),
                   c.what == change::cut ? cut_output : grown_output, banner);
  }
}

// The guard against a file cut short takes only the faults of its own window: a SIGBUS from
// anywhere else still ends the program as it would have.
TEST(input_change, other_bus_errors_keep_their_default_action) {
  trace_file file;
  int pipe_fds[2];
  ASSERT_EQ(0, pipe(pipe_fds));
  const pid_t pid = start_limited(file.reader, pipe_fds[1], STDERR_FILENO, 0);
  close(pipe_fds[1]);
  EXPECT_TRUE(wait_until_pipe_full(pipe_fds[0])); // mapped and blocked, with the guard in place
  kill(pid, SIGBUS);
  close(pipe_fds[0]);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  ASSERT_TRUE(WIFSIGNALED(wait_status));
  EXPECT_EQ(SIGBUS, WTERMSIG(wait_status));
}

// Runs a shell command that ends in grovin's output; returns what it printed.
std::string shell(const std::string &command) {
  FILE *pipe = popen(command.c_str(), "r");
  std::string printed;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    printed.append(chunk, n);
  pclose(pipe);
  return printed;
}

// Both ways start where an earlier reader left the descriptor: the mapped one from a regular
// file, the read one from the same bytes through a pipe.
TEST(input_change, program_starts_at_the_descriptors_offset) {
  char path[] = "/tmp/grovin-offset-XXXXXX";
  const int fd = mkstemp(path);
  const std::string input = "/* start TP 0x0C */ 100 bytes are skipped: " + std::string(56, '-') +
                            "/* start TP 0x0D\n/* start TP 0x0C kept\nkept too\n";
  ASSERT_EQ(static_cast<ssize_t>(input.size()), write(fd, input.data(), input.size()));
  close(fd);
  const std::string expected = banner + reference_filter(input.substr(100), twelve());
  const std::string run = grovin_in_shell() + "12; echo \"status $?\"";
  EXPECT_EQ(expected + "status 0\n",
            shell("{ head -c 100 >/dev/null; " + run + "; } <" + std::string(path)));
  EXPECT_EQ(expected + "status 0\n",
            shell("cat " + std::string(path) + " | { head -c 100 >/dev/null; " + run + "; }"));
  unlink(path);
}

// Regression: a mapped run that ended early left the descriptor where the run had started, so
// the next reader got the whole file again. The offset follows what was taken as the run goes:
// after a reader that leaves at once, the next one gets the rest of the file, from a little past
// where grovin stopped, as after another cat.
TEST(input_change, offset_follows_what_was_taken_when_the_reader_leaves) {
  char path[] = "/tmp/grovin-leaves-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_EQ(static_cast<ssize_t>(original().size()),
            write(fd, original().data(), original().size()));
  close(fd);
  const std::string rest =
      shell("{ " + grovin_in_shell() + "12 | head -c 10 >/dev/null; cat; } <" + path);
  unlink(path);
  // Whether grovin maps the file or reads it, it takes 512 KiB or more before its first write.
  EXPECT_LT(rest.size(), original().size() - 256 * 1024) << "the next reader got the file again";
  EXPECT_GT(rest.size(), 0u);
  EXPECT_TRUE(original().compare(original().size() - rest.size(), rest.size(), rest) == 0)
      << "what the next reader got is not the end of the file";
}

// /proc's files show a size of 0 but have content: they are read, not taken as empty.
TEST(input_change, file_of_size_zero_with_content_is_read) {
  std::ifstream version("/proc/version");
  std::stringstream content;
  content << version.rdbuf();
  ASSERT_FALSE(content.str().empty());
  const std::string printed = shell(grovin_in_shell() + "12 </proc/version; echo \"status $?\"");
  EXPECT_EQ(banner + content.str() + "status 0\n", printed);
}

} // namespace
