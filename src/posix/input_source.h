// The input on POSIX systems: a regular file mapped or read, whichever costs less, anything else
// read.
#pragma once

#include <fcntl.h>

#include "file_source.h"
#include "filter_options.h"
#include "output_target.h"
#include "read_source.h"
#include "stream_status.h"

// A larger pipe lets each read move more at once; refusal is harmless. The output's pipe is
// enlarged by its descriptor_target.
inline void enlarge_pipe([[maybe_unused]] int fd) {
#ifdef F_SETPIPE_SZ
  constexpr int pipe_size = 1 << 20;
  fcntl(fd, F_SETPIPE_SZ, pipe_size);
#endif
}

// The input's pipe is made larger first.
template <class filter_with>
stream_status with_input_source(int in, const output_target &target, const filter_options &options,
                                filter_with &&filter) {
  enlarge_pipe(in);
  if (options.map_files && file_source::takes(in)) {
    file_source file(in, target, options.read_size, options.window_size, options.switch_offsets);
    return filter(file);
  }
  read_source reader(in, target, options.read_size);
  return filter(reader);
}
