// The real filter over in-memory files, on POSIX systems.
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

#include "filter.h"
#include "reference.h"

// Filters `input` from byte `start` on: with 10 bytes and a start of 4, the filter reads the last
// 6. A failed setup, filter or read-back throws, so a result that is returned is the whole output.
std::string run_filter_from(const std::string &input, size_t start, const code_set &set,
                            const filter_options &options) {
  const int in = memfd_create("input", 0);
  const int out = memfd_create("output", 0);
  if (in < 0 || out < 0 ||
      write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("cannot set up in-memory files");
  // The write left the offset at the end of the input.
  lseek(in, static_cast<off_t>(start), SEEK_SET);
  const stream_status status = filter_input(set, in, out, options);
  std::string result(static_cast<size_t>(lseek(out, 0, SEEK_END)), '\0');
  const ssize_t got = pread(out, result.data(), result.size(), 0);
  const off_t offset = lseek(in, 0, SEEK_CUR);
  close(in);
  close(out);
  if (!status.ok() || got != static_cast<ssize_t>(result.size()))
    throw std::runtime_error("the filter failed on in-memory files");
  // The offset counts from the file's beginning, so it must equal the full size whatever `start`
  // was.
  if (offset != static_cast<off_t>(input.size()))
    throw std::runtime_error("the filter left the input's offset short of its end");
  return result;
}

size_t page_size() {
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

bool maps_input() {
  return true;
}
