// Standard input and standard output that are one file: read back while it is written, it would
// grow until the disk is full, so the run is refused before a byte is written. Each row opens the
// output as a shell redirection does; a run that does not end within seconds is ended by a
// signal and fails on its status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "run_grovin.h"

namespace {

const std::string trace = "Probex capture\n"
                          "/* start TP 0x000C */\nkept\n"
                          "/* start TP 0x000D */\ndropped\n";
const std::string filtered = "Probex capture\n/* start TP 0x000C */\nkept\n";
const std::string refusal =
    "error reading standard input: it is the same file as standard output\n";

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
    for (const char *name : {"trace", "link", "other"})
      unlink(file(name).c_str());
    rmdir(path.c_str());
  }
  std::string file(const char *name) const { return name[0] == '/' ? name : path + "/" + name; }
  std::string contents(const char *name) const {
    return read_back(open(file(name).c_str(), O_RDONLY));
  }
};

struct same_file_case {
  const char *name; // the shell's form of the run
  const char *output;
  int flags;        // how the shell opens the output
  std::string file; // what the trace file holds after the run
};

const std::vector<same_file_case> cases = {
    {"truncated", "trace", O_WRONLY | O_CREAT | O_TRUNC, ""},             // <trace >trace
    {"appended", "trace", O_WRONLY | O_CREAT | O_APPEND, trace},          // <trace >>trace
    {"read_and_written", "trace", O_RDWR | O_CREAT, trace},               // <trace 1<>trace
    {"hard_link_appended", "link", O_WRONLY | O_CREAT | O_APPEND, trace}, // <trace >>link
    {"hard_link_truncated", "link", O_WRONLY | O_CREAT | O_TRUNC, ""},    // <trace >link
};

void PrintTo(const same_file_case &c, std::ostream *os) {
  *os << c.name;
}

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

struct same_file_test : testing::TestWithParam<same_file_case> {};

TEST_P(same_file_test, refused_before_anything_is_written) {
  const same_file_case &c = GetParam();
  const scratch_folder folder;
  const grovin_outcome r = run_on(folder, {"12"}, c.output, c.flags);
  EXPECT_EQ(refusal, r.err);
  EXPECT_EQ(2, r.status); // 142, SIGALRM, when the run had to be ended
  const std::string now = folder.contents("trace");
  EXPECT_EQ(c.file.size(), now.size()); // a file that grew would be far too long to show
  if (now.size() < 1000) {
    EXPECT_EQ(visible(c.file), visible(now));
  }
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

} // namespace
