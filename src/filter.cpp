// The filter: takes the kernel a run needs and drives the block loop over the bytes that the
// system's source of input gives.
#include "filter.h"

#include <memory>
#include <new>
#include <optional>

#include "input_bytes.h"
#include "input_source.h"
#include "kernels/block_loop.h"
#include "kernels/kernel_list.h"
#include "output.h"
#include "output_target.h"

namespace {

// The kernel a run takes: the quickest this CPU has, or the one the tests ask for.
const kernel_entry &choose_kernel(std::optional<std::string_view> wanted) {
  for (const kernel_entry &each : kernel_entries)
    if (wanted ? each.name == *wanted : each.cpu_runs())
      return each;
  return kernel_entries.back();
}

// The one block loop, over any source of the bytes, after the head. A source always has its read
// buffer once the head is out: a map that is refused later falls back to reads.
template <class source>
stream_status filter_from(source &input, const code_index &index, std::string_view head,
                          block_room &room, block_filter filter) {
  if (!input.has_buffer())
    return read_out_of_memory();
  if (stream_status status = room.sink.write_now(head); !status.ok())
    return status;
  block_state state;
  for (;;) {
    if (stream_status status = input.next(state.held); !status.ok())
      return status;
    const input_bytes &bytes = input.bytes();
    if (bytes.begin == bytes.end)
      return {};
    room.sink.begin(bytes);
    const stream_status status = filter(index, state, bytes.begin, bytes.end, bytes.last, room);
    if (!status.ok())
      return status;
    // A file cut while the last bytes were written, into a full pipe say, ends the run with the
    // same error as a cut anywhere before.
    if (bytes.last)
      return input.intact();
  }
}

} // namespace

stream_status filter_input(const code_index &index, std::string_view head, int in_fd, int out_fd,
                           const filter_options &options) {
  const block_filter filter = choose_kernel(options.kernel).filter;
  descriptor_target target(out_fd);
  const std::unique_ptr<block_room> room(new (std::nothrow) block_room(target));
  if (room == nullptr)
    return read_out_of_memory();
  return with_input_source(in_fd, target, options, [&](auto &input) {
    return filter_from(input, index, head, *room, filter);
  });
}

stream_status filter_input(const code_set &set, int in_fd, int out_fd,
                           const filter_options &options) {
  return filter_input(*make_code_index(set), {}, in_fd, out_fd, options);
}

std::vector<std::string_view> usable_kernels() {
  std::vector<std::string_view> usable;
  for (const kernel_entry &each : kernel_entries)
    if (each.cpu_runs())
      usable.push_back(each.name);
  return usable;
}

std::string_view chosen_kernel(std::optional<std::string_view> wanted) {
  return choose_kernel(wanted).name;
}
