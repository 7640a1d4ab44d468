// A mapped input whose device fails a read while the file keeps its size: the page cannot be
// had, the map's guard puts zeros in its place, and the run must end with the read error, never
// with those zeros passed off as the file's bytes. The device is a FUSE file system that this
// test serves itself and that fails every read past an offset. Mounting it needs root and
// /dev/fuse; the test skips, saying why, where it cannot.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fuse.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "run_grovin.h"

namespace {

constexpr size_t mib = size_t{1} << 20;

// One regular file mounted over a scratch file, with the bytes of `text`; every read that
// takes in a byte of [bad_from, bad_to) fails with EIO, as a read of a bad sector of a disk does.
// The kernel asks, this answers, on a thread of its own, until the mount goes away.
class failing_file_system {
public:
  failing_file_system(std::string text, size_t bad_from, size_t bad_to)
      : text(std::move(text)), bad_from(bad_from), bad_to(bad_to) {
    point = "/tmp/grovin-fuse-XXXXXX";
    const int scratch = mkstemp(point.data());
    if (scratch < 0) {
      why = std::string("no scratch file to mount over: ") + std::strerror(errno);
      return;
    }
    close(scratch);
    fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
      why = std::string("/dev/fuse: ") + std::strerror(errno);
      return;
    }
    // The root of the mount is the file itself: read-only, and owned by whoever runs the test.
    const std::string options = "fd=" + std::to_string(fuse) +
                                ",rootmode=100444,user_id=" + std::to_string(geteuid()) +
                                ",group_id=" + std::to_string(getegid());
    if (mount("grovin-test", point.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      why = std::string("mounting a FUSE file system: ") + std::strerror(errno);
      return;
    }
    mounted = true;
    server = std::thread([this] { serve(); });
  }

  ~failing_file_system() {
    // Once the last user of the mount has gone, the kernel ends the connection, and the
    // server's next read fails.
    if (mounted)
      umount2(point.c_str(), MNT_DETACH);
    if (server.joinable())
      server.join();
    if (fuse >= 0)
      close(fuse);
    unlink(point.c_str());
  }

  failing_file_system(const failing_file_system &) = delete;
  failing_file_system &operator=(const failing_file_system &) = delete;

  // Why the file system could not be had, or empty.
  const std::string &not_mounted_why() const { return why; }
  const std::string &path() const { return point; }

private:
  void serve() {
    // The kernel wants room for its largest request, a write of max_write bytes and headers.
    std::vector<char> request(64 * 1024);
    for (;;) {
      const ssize_t n = read(fuse, request.data(), request.size());
      if (n < 0 && (errno == EINTR || errno == ENOENT)) // ENOENT: a request taken back
        continue;
      if (n < static_cast<ssize_t>(sizeof(fuse_in_header)))
        return; // ENODEV: the mount went away
      fuse_in_header in;
      std::memcpy(&in, request.data(), sizeof in);
      answer(in, request.data() + sizeof in);
    }
  }

  void reply(uint64_t unique, int error, const void *data = nullptr, size_t size = 0) {
    fuse_out_header out{};
    out.len = static_cast<uint32_t>(sizeof out + size);
    out.error = error;
    out.unique = unique;
    iovec pieces[2] = {{&out, sizeof out}, {const_cast<void *>(data), size}};
    // An answer to a request that was taken back meanwhile fails with ENOENT, and needs none.
    if (writev(fuse, pieces, size == 0 ? 1 : 2) < 0 && errno != ENOENT)
      ADD_FAILURE() << "the kernel took no answer: " << std::strerror(errno);
  }

  void answer(const fuse_in_header &in, const char *body) {
    switch (in.opcode) {
    case FUSE_INIT: {
      fuse_init_in init;
      std::memcpy(&init, body, sizeof init);
      fuse_init_out out{};
      out.major = FUSE_KERNEL_VERSION;
      out.minor = FUSE_KERNEL_MINOR_VERSION;
      out.max_readahead = init.max_readahead;
      out.max_write = 4096;
      reply(in.unique, 0, &out, sizeof out);
      return;
    }
    case FUSE_GETATTR: {
      fuse_attr_out out{};
      out.attr_valid = 3600;
      out.attr.ino = FUSE_ROOT_ID;
      out.attr.size = text.size();
      out.attr.blocks = (text.size() + 511) / 512;
      out.attr.mode = S_IFREG | 0444;
      out.attr.nlink = 1;
      out.attr.uid = geteuid();
      out.attr.gid = getegid();
      out.attr.blksize = 4096;
      reply(in.unique, 0, &out, sizeof out);
      return;
    }
    case FUSE_OPEN: {
      fuse_open_out out{};
      out.fh = 1;
      reply(in.unique, 0, &out, sizeof out);
      return;
    }
    case FUSE_READ: {
      fuse_read_in read_in;
      std::memcpy(&read_in, body, sizeof read_in);
      if (read_in.offset < bad_to && read_in.offset + read_in.size > bad_from) {
        reply(in.unique, -EIO);
        return;
      }
      const size_t from = std::min<size_t>(read_in.offset, text.size());
      reply(in.unique, 0, text.data() + from, std::min<size_t>(read_in.size, text.size() - from));
      return;
    }
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:
      return; // these take no answer
    case FUSE_FLUSH:
    case FUSE_RELEASE:
      reply(in.unique, 0);
      return;
    default:
      reply(in.unique, -ENOSYS);
      return;
    }
  }

  std::string text;
  size_t bad_from;
  size_t bad_to;
  std::string point;
  std::string why;
  int fuse = -1;
  bool mounted = false;
  std::thread server;
};

// The device fails a stretch in the map's second 2 MiB slice, after the first was written whole,
// and reads the rest of the file: what came out must be the file's bytes, each at its offset,
// and the run must end with the device's error. Without the guard's record of the pages it
// zeroed, the zeros would go out and the run would end with status 0.
TEST(device_error, failed_read_under_the_map_is_a_read_error) {
  if (geteuid() != 0)
    GTEST_SKIP() << "mounting a FUSE file system needs root";
  if (!bus_names_the_page())
    GTEST_SKIP() << "a SIGBUS here does not name the page that failed (as under qemu-user for "
                    "i386, armhf and s390x), so the guard cannot take the faults of the device";
  std::string text;
  for (int line = 0; text.size() < 4 * mib; ++line)
    text += "header line " + std::to_string(line) + ", kept as every header line is\n";
  const size_t bad_from = 3 * mib + 1000;
  failing_file_system device(text, bad_from, bad_from + 100);
  if (!device.not_mounted_why().empty())
    GTEST_SKIP() << device.not_mounted_why();
  const int in = open(device.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0) << device.path() << ": " << std::strerror(errno);
  const int out = temp_file();
  const int err = temp_file();
  const pid_t pid = start_grovin({"12"}, in, out, err, 30);
  close(in);
  const int status = wait_grovin(pid);
  const std::string output = read_back(out);
  EXPECT_EQ("grovin: error reading standard input: Input/output error\n", read_back(err));
  EXPECT_EQ(2, status);
  ASSERT_EQ(banner, output.substr(0, banner.size()));
  const std::string body = output.substr(banner.size());
  EXPECT_LE(body.size(), bad_from);
  EXPECT_TRUE(text.compare(0, body.size(), body) == 0)
      << "of " << body.size() << " bytes, some are not the file's";
}

} // namespace
