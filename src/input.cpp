#include "input.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io.h"

namespace {

// Reads land on this boundary, and writes into a file are cut to it.
constexpr size_t read_page = 4096;

// A window that ends off a 2 MiB boundary of the file splits the page cache's large pieces and
// costs about a third more.
constexpr off_t window_boundary = off_t{2} << 20;

// Writing what a slice of a window keeps right after scanning it, from the cache, saves about a
// tenth of the time of a run that keeps everything.
constexpr size_t slice_size = size_t{2} << 20;

// What the SIGBUS handler must reach: the window now mapped, and the lowest page of it that the
// handler replaced with zeros (null while the file is whole).
struct bus_window {
  std::atomic<char *> begin{nullptr};
  std::atomic<char *> end{nullptr};
  std::atomic<size_t> page{0};
  std::atomic<char *> zeroed{nullptr};
};
bus_window bus;

// A page of the window past the file's new end: map zeros over it and the rest of the window and
// return, so that the load is retried and the filter reaches its next check. Any other SIGBUS is
// a real fault and ends the process as it would have.
void on_bus(int /*signal*/, siginfo_t *info, void * /*context*/) {
  char *const at = static_cast<char *>(info->si_addr);
  char *const begin = bus.begin;
  char *const end = bus.end;
  const std::less<const char *> before;
  // A signal sent by a process (si_code 0 or below) carries no address to trust.
  if (info->si_code > 0 && begin != nullptr && !before(at, begin) && before(at, end)) {
    char *const first = begin + static_cast<size_t>(at - begin) / bus.page * bus.page;
    void *zeros = mmap(first, static_cast<size_t>(end - first), PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      if (bus.zeroed == nullptr || before(first, bus.zeroed))
        bus.zeroed = first;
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

// The file's size now; input_shrank when it is below what was taken. Pages zeroed by the handler
// in a file that kept its size could not be read from their device.
int current_size(const mapped_input &input, off_t &size) {
  struct stat status;
  if (fstat(input.fd, &status) != 0)
    return errno;
  size = status.st_size;
  if (size < input.seen)
    return input_shrank;
  return bus.zeroed != nullptr ? EIO : 0;
}

void unmap_window(mapped_input &input) {
  if (input.window == nullptr)
    return;
  bus.begin = nullptr;
  bus.end = nullptr;
  munmap(input.window, input.window_length);
  input.window = nullptr;
}

// Maps the file from the page that holds `from` up to a window boundary, at least one byte past
// what was taken, at most to `size`. Returns 0 or errno.
int map_window(mapped_input &input, off_t from, off_t size) {
  const auto page = static_cast<off_t>(input.page);
  const auto window = static_cast<off_t>(input.window_size);
  const off_t base = from / page * page;
  const off_t boundary = std::min(window, window_boundary);
  off_t end = (base + window) / boundary * boundary;
  end = std::min(std::max(end, (input.taken / page + 1) * page), size);
  unmap_window(input);
  const auto length = static_cast<size_t>(end - base);
  void *map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, input.fd, base);
  if (map == MAP_FAILED)
    return errno;
  input.window = static_cast<char *>(map);
  input.window_length = length;
  input.window_at = base;
  bus.page = input.page;
  bus.begin = input.window;
  bus.end = input.window + (length + input.page - 1) / input.page * input.page;
  return 0;
}

const char *in_window(const mapped_input &input, off_t offset) {
  return input.window + (offset - input.window_at);
}

off_t window_end(const mapped_input &input) {
  return input.window_at + static_cast<off_t>(input.window_length);
}

// Whether `fd` was opened with O_DIRECT, which takes only reads of whole blocks into aligned
// memory and fails any other with EINVAL.
bool reads_direct([[maybe_unused]] int fd) {
#ifdef O_DIRECT
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_DIRECT) != 0;
#else
  return false;
#endif
}

} // namespace

bool read_open(read_input &input, int fd, int out, size_t block_size) {
  // Reads land page-aligned at `fresh`, which the kernel copies to fastest; held bytes are moved
  // to just before it, into room kept for them.
  const size_t room = (block_size + read_page - 1) / read_page * read_page;
  input.buffer = {static_cast<char *>(std::aligned_alloc(read_page, code_window + room)),
                  &std::free};
  if (input.buffer == nullptr)
    return false;
  // A direct input reads the whole room, whole pages and so whole blocks, every time.
  const bool direct = reads_direct(fd);
  input.fd = fd;
  input.out = out;
  input.block_size = direct ? room : block_size;
  input.fresh = input.buffer.get() + code_window;
  input.end = input.fresh;
  struct stat status;
  input.aligns =
      !direct && block_size > read_page && fstat(out, &status) == 0 && S_ISREG(status.st_mode);
  const off_t at = lseek(fd, 0, SEEK_CUR);
  input.file = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > at;
  input.at = input.seen = input.file ? at : 0;
  return true;
}

int next_bytes(read_input &input, size_t held, input_bytes &bytes) {
  char *const begin = input.fresh - held;
  std::memmove(begin, input.end - held, held);
  // A write into a file that ends inside a page makes the kernel copy the slow way, and the
  // banner leaves the output off by its length. So each read is cut short by as much as the
  // output is off a page boundary: a block kept whole then ends its write on one.
  const off_t at = input.aligns ? lseek(input.out, 0, SEEK_CUR) : -1;
  input.aligns = at >= 0;
  const size_t want = input.block_size - static_cast<size_t>(at > 0 ? at % read_page : 0);
  const ssize_t n = read_some(input.fd, input.fresh, want);
  if (n < 0)
    return errno;
  input.at += n;
  input.seen = std::max(input.seen, input.at);
  if (n == 0 && input.file) {
    // The end of a file that is now shorter than what was taken of it is no end: bytes went.
    struct stat status;
    if (fstat(input.fd, &status) == 0 && status.st_size < input.seen)
      return input_shrank;
  }
  input.end = input.fresh + n;
  bytes = {begin, input.end, n == 0, nullptr};
  return 0;
}

void map_open(mapped_input &input, int fd, size_t window_size) {
  const long page = sysconf(_SC_PAGESIZE);
  input.fd = fd;
  input.page = page > 0 ? static_cast<size_t>(page) : read_page;
  input.window_size = std::max(window_size / input.page, size_t{1}) * input.page;
  input.slice = std::min(slice_size, std::max(input.window_size / 2, size_t{1}));
  bus.zeroed = nullptr;
  struct sigaction action = {};
  action.sa_sigaction = on_bus;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &input.previous_bus);
  // A fault while SIGBUS is blocked ends the process whatever the handler: a parent that left it
  // blocked would turn a file cut short into a crash.
  const sigset_t bus_signal = bus_only();
  sigset_t previous_mask;
  pthread_sigmask(SIG_UNBLOCK, &bus_signal, &previous_mask);
  input.bus_was_blocked = sigismember(&previous_mask, SIGBUS) == 1;
}

mapped_input::~mapped_input() {
  if (fd < 0)
    return;
  unmap_window(*this);
  sigaction(SIGBUS, &previous_bus, nullptr);
  // No page of a map is left to fault on, and a SIGBUS sent meanwhile has been taken, so the
  // mask can be as it was.
  if (bus_was_blocked) {
    const sigset_t bus_signal = bus_only();
    pthread_sigmask(SIG_BLOCK, &bus_signal, nullptr);
  }
}

int map_from(mapped_input &input, off_t from) {
  unmap_window(input);
  input.taken = from;
  input.seen = std::max(input.seen, from);
  struct stat status;
  if (fstat(input.fd, &status) != 0)
    return errno;
  if (from >= status.st_size)
    return status.st_size < input.seen ? input_shrank : 0;
  return map_window(input, from, status.st_size);
}

int next_bytes(mapped_input &input, size_t held, input_bytes &bytes) {
  const off_t from = input.taken - static_cast<off_t>(held);
  if (input.taken == window_end(input)) {
    off_t size = 0;
    if (int error = current_size(input, size))
      return error;
    if (size == input.taken) {
      bytes = {in_window(input, from), in_window(input, input.taken), true, &input};
      return 0;
    }
    // The windows overlap from the page that holds the first byte still needed.
    if (int error = map_window(input, from, size))
      return error;
  }
  const auto slice = static_cast<off_t>(input.slice);
  input.taken = std::min(window_end(input), (input.taken / slice + 1) * slice);
  input.seen = std::max(input.seen, input.taken);
  // The offset follows what was taken, as it does for a reader, so that a run cut short leaves
  // it near where the filter stopped.
  lseek(input.fd, input.taken, SEEK_SET);
  bytes = {in_window(input, from), in_window(input, input.taken), false, &input};
  return 0;
}

int input_intact(const mapped_input &input) {
  off_t size = 0;
  return current_size(input, size);
}

namespace {

// A map that takes more page faults than this a MiB costs more than reading the same bytes: the
// page cache then holds the file in small pieces (it was written a few KiB at a time), and the
// map pays for each of them. A file read back from disk is held in pieces of up to 2 MiB and
// takes about one fault every two MiB; its worst stretches take eight in one.
constexpr long faults_per_mib_to_read = 6;
// A map is judged first over its first 2 MiB, so that a file held in small pieces costs little
// before it is read, then over every 8 MiB; it gives way to reads when that first stretch, or
// two stretches in a row, cost more than reading. Reading maps a stretch again at first soon
// after a map that paid, then ever less often while each try costs more.
constexpr off_t first_judged_over = off_t{2} << 20;
constexpr off_t judged_over = off_t{8} << 20;
constexpr off_t first_probe_gap = off_t{32} << 20;
constexpr off_t last_probe_gap = off_t{128} << 20;

long minor_faults() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Whether the map's last stretch, up to `from`, took more faults than reading would cost.
bool stretch_dear(file_input &input, off_t from) {
  const long now = minor_faults();
  const bool dear =
      (now - input.faults) * (off_t{1} << 20) > faults_per_mib_to_read * (from - input.judged_from);
  input.faults = now;
  input.judged_from = from;
  return dear;
}

// Whether the next bytes, from `from`, should be mapped.
bool want_map(file_input &input, off_t from) {
  if (input.plan != nullptr) {
    const std::vector<off_t> &plan = *input.plan;
    while (input.plan_step < plan.size() && plan[input.plan_step] <= from)
      ++input.plan_step;
    return input.plan_step % 2 == 0;
  }
  // Reads of a direct input must start on a block boundary, which `from` seldom is: such a file
  // is read only where it cannot be mapped.
  if (input.direct)
    return true;
  if (!input.mapping)
    return from >= input.probe_at;
  const bool first = input.judged == 0;
  if (from - input.judged_from < (first ? first_judged_over : judged_over))
    return true;
  ++input.judged;
  input.dear_in_a_row = stretch_dear(input, from) ? input.dear_in_a_row + 1 : 0;
  if (input.dear_in_a_row == 0 || (!first && input.dear_in_a_row < 2))
    return true;
  input.probe_gap = first ? std::min(input.probe_gap * 2, last_probe_gap) : first_probe_gap;
  input.probe_at = from + input.probe_gap;
  return false;
}

// Goes on from `from` by the other way. A map that cannot be had (nothing left to map, an
// address-space limit, a file system that refuses the offset) leaves the file read.
int switch_way(file_input &input, off_t from, bool map) {
  if (map) {
    input.mapped.seen = std::max(input.mapped.seen, input.reader.seen);
    const int error = map_from(input.mapped, from);
    if (error == input_shrank)
      return error;
    input.mapping = error == 0 && input.mapped.window != nullptr;
    input.judged_from = from;
    input.faults = minor_faults();
    input.judged = 0;
    input.dear_in_a_row = 0;
    if (input.mapping)
      return 0;
    input.probe_at = from + input.probe_gap;
    input.probe_gap = std::min(input.probe_gap * 2, last_probe_gap);
  }
  unmap_window(input.mapped);
  input.mapping = false;
  input.reader.seen = std::max(input.reader.seen, input.mapped.seen);
  input.reader.at = from;
  if (lseek(input.reader.fd, from, SEEK_SET) < 0)
    return errno;
  return 0;
}

} // namespace

bool file_open(file_input &input, int fd, int out, size_t block_size, size_t window_size,
               const std::vector<off_t> *plan) {
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
    return false;
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0 || at >= status.st_size)
    return false; // nothing to map, or a file such as /proc's that shows no size
  if (!read_open(input.reader, fd, out, block_size))
    return false;
  map_open(input.mapped, fd, window_size);
  input.direct = reads_direct(fd);
  input.plan = plan;
  input.probe_at = at;
  input.probe_gap = first_probe_gap / 2; // the first map is no probe: it waits the first gap
  return true;
}

int next_bytes(file_input &input, size_t held, input_bytes &bytes) {
  // The file's bytes up to here were given, by whichever way gives them now.
  const off_t taken = input.mapping ? input.mapped.taken : input.reader.at;
  const off_t from = taken - static_cast<off_t>(held);
  const bool map = want_map(input, from);
  if (map != input.mapping) {
    if (int error = switch_way(input, from, map))
      return error;
    held = 0; // the new way takes those bytes again
  }
  if (input.mapping) {
    const int error = next_bytes(input.mapped, held, bytes);
    // A next window that could not be mapped leaves nothing mapped: read on from there.
    if (error <= 0 || input.mapped.window != nullptr)
      return error;
    input.probe_at = from + input.probe_gap;
    if (int refused = switch_way(input, from, false))
      return refused;
    held = 0;
  }
  return next_bytes(input.reader, held, bytes);
}
