// Where the kept bytes go: gathered into one writev, small pieces copied, and an input whose
// bytes may be lost checked around each write.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "input_bytes.h"
#include "output_target.h"
#include "stream_status.h"
#include "write_batch.h"

// A kept piece shorter than this is copied into the output's buffer, where it joins the pieces
// copied before it: a trace of small blocks, every other one kept, then costs one piece of the
// writev for many blocks instead of one for each. Longer pieces go out from where they lie.
// Keeping a random half of the codes of a 512 MiB trace of usual blocks (AMD EPYC, Linux 7.3,
// paired CPU time), 256, 512 and 1024 cost the same, and 2048 a tenth more: copying a piece
// costs more than passing it once pieces reach a few KiB.
constexpr size_t copy_below = 1024;

// The copies of one flush; a flush empties it.
constexpr size_t copy_capacity = size_t{128} * 1024;

// Short pieces are copied in whole steps of this many bytes, so that a copy branches only on the
// count of its steps, one for most pieces, and not on its size as memcpy does: the last step
// reads and writes past the piece's end, up to copy_step - 1 bytes. The copies keep that much
// room after their capacity for it, and a piece is copied this way only where that many bytes of
// the input follow it; one nearer the end of the bytes at hand is copied exactly.
constexpr size_t copy_step = 256;

struct output {
  explicit output(output_target &target) : target(target) {}

  // The three steps of a run over the bytes a source gave, which the block loop takes: begin
  // with those bytes, add the kept pieces of them, and finish with a write of the pieces.
  void begin(const input_bytes &bytes) {
    check = bytes.check;
    input_end = bytes.end;
  }
  stream_status kept(const char *data, size_t size);
  stream_status finish();
  // Writes `text` at once, with nothing added before it.
  stream_status write_now(std::string_view text);

  output_target &target;
  // The source of the pieces, when their bytes may be lost: it is asked after the copies and
  // before the write, so that a piece never carries bytes the input lost.
  const intact_check *check = nullptr;
  // The end of the input bytes the pieces lie in, up to which a copy may read past its piece.
  const char *input_end = nullptr;
  write_batch batch;
  // The last piece of the batch is the open copy, which ends where the next copy goes. Its
  // length is set once it closes, at the next piece in place or the flush, and not at every
  // piece that joins it.
  bool last_copied = false;
  size_t copied = 0; // bytes of `copies` in use
  alignas(32) char copies[copy_capacity + copy_step];
};

// Copies `size` bytes, fewer than copy_below, from `from` to `to` in whole steps, 32 bytes a move:
// both must have room for the last step.
inline void copy_in_steps(char *to, const char *from, size_t size) {
  // 32 bytes that move as one, in a vector register where the CPU has them.
  typedef char move_bytes __attribute__((vector_size(32)));
  for (size_t done = 0; done < size; done += copy_step) {
#pragma GCC unroll 8
    for (size_t move = 0; move < copy_step; move += sizeof(move_bytes)) {
      move_bytes bytes;
      std::memcpy(&bytes, from + done + move, sizeof bytes);
      std::memcpy(to + done + move, &bytes, sizeof bytes);
    }
  }
}

// Everything output_add does but for a short piece that joins the copy before it and has
// copy_step - 1 bytes of the input after it.
stream_status output_add_piece(output &out, const char *data, size_t size);

// Adds a piece of output, copied or in place, writing the batch first when it has no room. The
// bytes of a piece in place must stay there until the next flush; a piece lies within the input
// bytes that end at out.input_end. Where most blocks are small and many are kept, most pieces are
// short and join the copy before them, which is done here, in line: it cost 35 instructions a
// piece out of line.
inline stream_status output_add(output &out, const char *data, size_t size) {
  if (size < copy_below && out.last_copied && size <= copy_capacity - out.copied &&
      static_cast<size_t>(out.input_end - data) - size >= copy_step - 1) {
    copy_in_steps(out.copies + out.copied, data, size);
    out.copied += size;
    return {};
  }
  return output_add_piece(out, data, size);
}

// Writes every piece added.
stream_status output_flush(output &out);

inline stream_status output::kept(const char *data, size_t size) {
  return output_add(*this, data, size);
}

inline stream_status output::finish() {
  return output_flush(*this);
}

inline stream_status output::write_now(std::string_view text) {
  iovec piece = piece_of(text);
  return target.write(&piece, 1);
}
