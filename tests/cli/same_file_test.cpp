// Standard input and standard output that are one file: read back while it is written, it would
// grow until the disk is full, so the run is refused before a byte is written. Each row opens the
// output as a shell redirection does; a run that does not end within seconds is ended by a
// signal and fails on its status. One pipe for both ends would read back its own output for
// ever, and is refused the same way; one socket for both is a conversation, and runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "posix/same_stream.h"
#include "run_grovin.h"
#include "same_file_cases.h"
#include "system.h"

namespace {

const std::string trace = "Probex capture\n"
                          "/* start TP 0x000C */\nkept\n"
                          "/* start TP 0x000D */\ndropped\n";
const std::string filtered = "Probex capture\n/* start TP 0x000C */\nkept\n";

// A scratch folder with the trace in it, as `trace`, and a hard link to it, as `link`.
struct scratch_folder {
  std::string path;
  scratch_folder() {
    char name[] = "/tmp/grovin_same_file_XXXXXX";
    path = mkdtemp(name);
    const int fd = open(file("trace").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    EXPECT_EQ(static_cast<ssize_t>(trace.size()), write(fd, trace.data(), trace.size()));
    close(fd);
    EXPECT_EQ(0, link(file("trace").c_str(), file("link").c_str()));
  }
  ~scratch_folder() {
    for (const char *name : {"trace", "link", "other", "fifo"})
      unlink(file(name).c_str());
    rmdir(path.c_str());
  }
  std::string file(const char *name) const { return name[0] == '/' ? name : path + "/" + name; }
  std::string contents(const char *name) const {
    return read_back(open(file(name).c_str(), O_RDONLY));
  }
};

const std::vector<same_file_case<int>> cases =
    same_file_cases(O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_CREAT | O_APPEND, O_RDWR | O_CREAT);

struct grovin_outcome {
  std::string err;
  int status;
};

// Runs grovin on the scratch trace with standard output opened as `flags` on `output`.
grovin_outcome run_on(const scratch_folder &folder, const std::vector<std::string> &args,
                      const char *output, int flags) {
  const int in = open(folder.file("trace").c_str(), O_RDONLY);
  const int out = open(folder.file(output).c_str(), flags, 0600);
  const int err = temp_file();
  const pid_t pid = start_grovin(args, in, out, err, 5);
  close(in);
  close(out);
  const int status = wait_grovin(pid);
  return {read_back(err), status};
}

struct same_file_test : testing::TestWithParam<same_file_case<int>> {};

TEST_P(same_file_test, refused_before_anything_is_written) {
  const same_file_case<int> &c = GetParam();
  const scratch_folder folder;
  const grovin_outcome r = run_on(folder, {"12"}, c.output, c.opened);
  expect_refused(c, trace, r.err, r.status, folder.contents("trace"));
}

INSTANTIATE_TEST_SUITE_P(forms, same_file_test, testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The usage run reads no input, so it writes its text as ever.
TEST(same_file, usage_run_is_unchanged) {
  const scratch_folder folder;
  const grovin_outcome r = run_on(folder, {}, "trace", O_WRONLY | O_APPEND);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(1, r.status);
  const std::string now = folder.contents("trace");
  EXPECT_EQ(trace + banner, now.substr(0, trace.size() + banner.size()));
}

TEST(same_file, another_file_in_the_same_folder_runs) {
  const scratch_folder folder;
  const grovin_outcome r = run_on(folder, {"12"}, "other", O_WRONLY | O_CREAT | O_TRUNC);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(visible(banner + filtered), visible(folder.contents("other")));
  EXPECT_EQ(visible(trace), visible(folder.contents("trace")));
}

TEST(same_file, dev_null_as_output_runs) {
  const scratch_folder folder;
  const grovin_outcome r = run_on(folder, {"12"}, "/dev/null", O_WRONLY);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.status);
}

// Standard input and output on one pipe. The pipe holds the trace when grovin starts; a refused
// run neither reads it nor writes behind it.
const std::string pipe_refusal =
    "grovin: error reading standard input: it is the same pipe as standard output\n";

enum class pipe_form { fifo_read_and_written, fifo_opened_twice, pipe_pair };

struct same_pipe_case {
  const char *name; // the shell's form of the run, or the pipe's
  pipe_form form;
};

void PrintTo(const same_pipe_case &c, std::ostream *os) {
  *os << c.name;
}

// grovin's two ends of the pipe, and the test's own end for what is left in it afterwards.
struct pipe_ends {
  int in = -1;
  int out = -1;
  int left = -1;
};

pipe_ends open_pipe(const scratch_folder &folder, pipe_form form) {
  pipe_ends ends;
  if (form == pipe_form::pipe_pair) {
    int fds[2];
    EXPECT_EQ(0, pipe(fds));
    ends = {fds[0], fds[1], dup(fds[0])};
  } else {
    const std::string fifo = folder.file("fifo");
    EXPECT_EQ(0, mkfifo(fifo.c_str(), 0600));
    ends.left = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ends.in = open(fifo.c_str(), O_RDWR);
    ends.out =
        form == pipe_form::fifo_read_and_written ? dup(ends.in) : open(fifo.c_str(), O_WRONLY);
  }
  EXPECT_EQ(static_cast<ssize_t>(trace.size()), write(ends.out, trace.data(), trace.size()));
  return ends;
}

// What a pipe holds once no one writes to it any more; closes `fd`.
std::string pipe_contents(int fd) {
  fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<size_t>(n));
  close(fd);
  return text;
}

struct pipe_outcome {
  std::string left; // what the pipe holds after the run
  std::string err;
  int status;
};

pipe_outcome run_on_pipe(const std::vector<std::string> &args, pipe_form form) {
  const scratch_folder folder;
  const pipe_ends ends = open_pipe(folder, form);
  const int err = temp_file();
  const pid_t pid = start_grovin(args, ends.in, ends.out, err, 5);
  close(ends.in);
  close(ends.out);
  const int status = wait_grovin(pid);
  return {pipe_contents(ends.left), read_back(err), status};
}

const std::vector<same_pipe_case> pipe_cases = {
    {"fifo_read_and_written", pipe_form::fifo_read_and_written}, // <>fifo >&0
    {"fifo_opened_twice", pipe_form::fifo_opened_twice},         // <>fifo >fifo
    {"pipe_pair", pipe_form::pipe_pair},                         // both ends of one pipe(2)
};

struct same_pipe_test : testing::TestWithParam<same_pipe_case> {};

TEST_P(same_pipe_test, refused_before_anything_is_written) {
  const pipe_outcome r = run_on_pipe({"12"}, GetParam().form);
  EXPECT_EQ(pipe_refusal, r.err);
  EXPECT_EQ(2, r.status); // 142, SIGALRM, when the run went round in its own output
  EXPECT_EQ(visible(trace), visible(r.left));
}

// The usage run reads no input, so it writes its text into the pipe as ever.
TEST_P(same_pipe_test, usage_run_is_unchanged) {
  const pipe_outcome r = run_on_pipe({}, GetParam().form);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(visible(trace + banner), visible(r.left.substr(0, trace.size() + banner.size())));
}

INSTANTIATE_TEST_SUITE_P(forms, same_pipe_test, testing::ValuesIn(pipe_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// An inetd-style service gets one socket as both streams: what it reads comes from the peer and
// what it writes goes back to it, so the run is no loop.
TEST(same_pipe, one_socket_for_both_streams_runs) {
  int fds[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
  ASSERT_EQ(static_cast<ssize_t>(trace.size()), write(fds[1], trace.data(), trace.size()));
  ASSERT_EQ(0, shutdown(fds[1], SHUT_WR));
  const int err = temp_file();
  const pid_t pid = start_grovin({"12"}, fds[0], fds[0], err, 5);
  close(fds[0]);
  std::string out;
  char chunk[4096];
  for (ssize_t n; (n = read(fds[1], chunk, sizeof chunk)) > 0;)
    out.append(chunk, static_cast<size_t>(n));
  close(fds[1]);
  const int status = wait_grovin(pid);
  EXPECT_EQ(visible(banner + filtered), visible(out));
  EXPECT_EQ("", read_back(err));
  EXPECT_EQ(0, status);
}

// A character device, such as the terminal of an interactive run, is one file for both streams
// without being a loop.
TEST(same_pipe, one_character_device_for_both_streams_runs) {
  const int null = open("/dev/null", O_RDWR);
  const int err = temp_file();
  const pid_t pid = start_grovin({"12"}, null, null, err, 5);
  close(null);
  const int status = wait_grovin(pid);
  EXPECT_EQ("", read_back(err));
  EXPECT_EQ(0, status);
}

// Each field the check compares, differing alone, makes two streams; every other field may
// differ, as it does between two descriptors of one file. Only a regular file and a pipe are
// refused.
struct stat_case {
  const char *name;
  mode_t kind;
  void (*change)(struct stat &out); // what standard output's status has of its own
  std::string_view refusal;
};

void PrintTo(const stat_case &c, std::ostream *os) {
  *os << c.name;
}

struct same_stream_of_test : testing::TestWithParam<stat_case> {};

TEST_P(same_stream_of_test, compares_the_device_and_the_inode_only) {
  const stat_case &c = GetParam();
  struct stat in {};
  in.st_dev = 0x801;
  in.st_ino = 1234567;
  in.st_mode = c.kind | 0644;
  in.st_nlink = 1;
  in.st_size = 4096;
  struct stat out = in;
  c.change(out);
  EXPECT_EQ(c.refusal, same_stream_of(in, out));
}

void nothing(struct stat &) {}
void other_device(struct stat &out) {
  out.st_dev += 1;
}
void other_inode(struct stat &out) {
  out.st_ino += 1;
}
// What another descriptor of the same file may show otherwise: the file grew, got a link, was
// written, or changed its permissions, between the two calls.
void other_fields(struct stat &out) {
  out.st_size += 100;
  out.st_nlink += 1;
  out.st_mtime += 1;
  out.st_mode ^= 0200;
  out.st_blocks += 8;
}

INSTANTIATE_TEST_SUITE_P(
    fields, same_stream_of_test,
    testing::Values(stat_case{"file", S_IFREG, nothing, same_file_message},
                    stat_case{"file_other_device", S_IFREG, other_device, {}},
                    stat_case{"file_other_inode", S_IFREG, other_inode, {}},
                    stat_case{"file_other_fields", S_IFREG, other_fields, same_file_message},
                    stat_case{"pipe", S_IFIFO, nothing, same_pipe_message},
                    stat_case{"pipe_other_device", S_IFIFO, other_device, {}},
                    stat_case{"pipe_other_inode", S_IFIFO, other_inode, {}},
                    stat_case{"pipe_other_fields", S_IFIFO, other_fields, same_pipe_message},
                    stat_case{"socket", S_IFSOCK, nothing, {}},
                    stat_case{"character_device", S_IFCHR, nothing, {}},
                    stat_case{"block_device", S_IFBLK, nothing, {}},
                    stat_case{"directory", S_IFDIR, nothing, {}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
