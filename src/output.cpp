// Gathers the kept pieces into batches, copies the small ones, and asks an input whose bytes may
// be lost before each write, so that a file cut short ends the run with an error.
#include "output.h"

#include <cstring>

#include "error_text.h"

namespace {

// Whether the input still holds every byte of the batch, when it may not.
stream_status input_intact(const output &out) {
  return out.check != nullptr ? out.check->intact() : stream_status{};
}

// Sets the length of the open copy, if the batch ends with one, and closes it.
void close_copy(output &out) {
  if (!out.last_copied)
    return;
  iovec &piece = out.batch.pieces[out.batch.count - 1];
  piece.iov_len =
      static_cast<size_t>(out.copies + out.copied - static_cast<char *>(piece.iov_base));
  out.last_copied = false;
}

} // namespace

stream_status output_flush(output &out) {
  if (out.batch.count == 0)
    return {};
  close_copy(out);
  out.copied = 0;
  if (stream_status status = input_intact(out); !status.ok()) {
    out.batch.count = 0;
    return status;
  }
  // A write that waited, for room in a pipe say, may have taken zeros from a map where the
  // file was cut meanwhile: the check before the next write, or after the last one (in the
  // filter's loop), tells. A page of the map that went away under the write fails it with
  // EFAULT: the file was cut short, or its device failed.
  const stream_status status = batch_flush(out.batch, out.target);
  if (out.check == nullptr || status.ok() || status.error != error_bad_address)
    return status;
  const stream_status input = out.check->intact();
  return input.ok() ? read_error(error_device) : input;
}

stream_status output_add_piece(output &out, const char *data, size_t size) {
  if (size == 0)
    return {};
  const bool copy = size < copy_below;
  if (out.batch.count == write_batch::capacity || (copy && out.copied + size > copy_capacity)) {
    if (stream_status status = output_flush(out); !status.ok())
      return status;
  }
  if (!copy) {
    close_copy(out);
    batch_add(out.batch, data, size);
    return {};
  }
  char *const to = out.copies + out.copied;
  if (static_cast<size_t>(out.input_end - data) - size >= copy_step - 1)
    copy_in_steps(to, data, size);
  else
    std::memcpy(to, data, size);
  out.copied += size;
  if (!out.last_copied)
    batch_add(out.batch, to, size);
  out.last_copied = true;
  return {};
}
