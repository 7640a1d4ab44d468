// An input opened with O_DIRECT takes only reads of whole blocks into aligned memory; a read of
// any other size fails with EINVAL. Its bytes come out as those of a plain read would, while the
// output is a file whose offset is off a page boundary (the banner's doing), so that reads are
// never cut to it. End to end on a loop device, which needs root, and in this process on a
// regular file, where its file system holds O_DIRECT to whole blocks.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "direct_file.h"
#include "filter.h"
#include "reference.h"
#include "run_grovin.h"

namespace {

// Three MiB of blocks, two in three kept, padded to `size_multiple` bytes.
std::string trace(size_t size_multiple) {
  std::string text = "Probex capture\n";
  for (int i = 0; text.size() < (3 << 20); ++i) {
    text += std::string("/* start TP 0x") + (i % 3 == 0 ? "0D" : "0C") + " */\n";
    for (int n = 0; n < 50; ++n)
      text += "line " + std::to_string(i) + " of a block kept or dropped whole\n";
  }
  const size_t short_by = (size_multiple - (text.size() + 1) % size_multiple) % size_multiple;
  return text + std::string(short_by, '-') + "\n";
}

void write_whole(int fd, const std::string &text) {
  ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
}

// A read-only loop device over `backing`, which goes away when its last descriptor is closed;
// returns a descriptor of it opened with O_DIRECT, or -1 with `why` set.
int direct_loop_device(int backing, std::string &why) {
  const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) {
    why = std::string("no /dev/loop-control: ") + std::strerror(errno);
    return -1;
  }
  int direct = -1;
  // Another process may take the free device first: then ask again.
  for (int tries = 0; tries < 10; ++tries) {
    const int number = ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) {
      why = std::string("LOOP_CTL_GET_FREE: ") + std::strerror(errno);
      break;
    }
    const std::string path = "/dev/loop" + std::to_string(number);
    const int device = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (device < 0) {
      why = path + ": " + std::strerror(errno);
      break;
    }
    if (ioctl(device, LOOP_SET_FD, backing) != 0) {
      const int error = errno;
      why = "LOOP_SET_FD: " + std::string(std::strerror(error));
      close(device);
      if (error == EBUSY)
        continue;
      break;
    }
    loop_info64 info{};
    info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (ioctl(device, LOOP_SET_STATUS64, &info) != 0) {
      why = "LOOP_SET_STATUS64: " + std::string(std::strerror(errno));
      ioctl(device, LOOP_CLR_FD, 0);
    } else if ((direct = open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC)) < 0) {
      why = path + " with O_DIRECT: " + std::strerror(errno);
    }
    close(device);
    break;
  }
  close(control);
  return direct;
}

TEST(direct_input, loop_device_is_read_whole) {
  if (geteuid() != 0)
    GTEST_SKIP() << "making a loop device needs root";
  const std::string input = trace(4096); // a device holds whole sectors of its file
  const int backing = temp_file();
  write_whole(backing, input);
  std::string why;
  const int in = direct_loop_device(backing, why);
  close(backing);
  if (in < 0)
    GTEST_SKIP() << "no loop device to read with O_DIRECT: " << why;
  const int out = temp_file();
  const int err = temp_file();
  const pid_t pid = start_grovin({"12"}, in, out, err, 30);
  close(in);
  const int status = wait_grovin(pid);
  const std::string expected = banner + reference_filter(input, twelve());
  const std::string output = read_back(out);
  EXPECT_EQ("", read_back(err));
  EXPECT_EQ(0, status);
  EXPECT_EQ(expected.size(), output.size());
  EXPECT_TRUE(expected == output) << "the output differs from that of a plain read";
}

struct direct_case {
  const char *name;
  size_t read_size;
  size_t size_multiple; // of the file: 1 leaves its last read part full
};

// The filter's read path on a regular file, mapping turned off: the file's last read may be
// part full, and a read size of no whole pages is read as whole pages.
TEST(direct_input, regular_file_is_read_whole) {
  const direct_case cases[] = {
      {"default read size", default_read_size, 4096},
      {"default read size, last read part full", default_read_size, 1},
      {"read size of no whole pages", 10000, 1},
  };
  for (const direct_case &c : cases) {
    const std::string input = trace(c.size_multiple);
    const int in = direct_file(input);
    if (in < 0)
      GTEST_SKIP() << "neither the working folder nor /tmp reads with O_DIRECT in whole blocks";
    const int out = temp_file();
    write_whole(out, banner); // the output is off a page boundary, as after grovin's banner
    filter_options options;
    options.read_size = c.read_size;
    options.map_files = false;
    const stream_status status = filter_input(twelve(), in, out, options);
    close(in);
    const std::string expected = banner + reference_filter(input, twelve());
    const std::string output = read_back(out);
    EXPECT_TRUE(status.ok()) << c.name << ": " << std::strerror(status.error);
    EXPECT_EQ(expected.size(), output.size()) << c.name;
    EXPECT_TRUE(expected == output) << c.name << ": the output differs from that of a plain read";
  }
}

} // namespace
