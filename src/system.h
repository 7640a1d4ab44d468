// What each system does its own way, declared once for both: src/posix/ and src/windows/ each
// define all of it, and CMake builds the folder of the system it builds for. The words for an
// error are declared in error_text.h, the output's descriptor in output_target.h, and the
// filter's source of input bytes, which each system makes of its own classes, is chosen in
// input_source.h.
#pragma once

#include <cstddef>
#include <string_view>
#include <sys/types.h>

#include "stream_status.h"

struct iovec;

// Sets the standard streams up the way this system needs them for a filter.
void set_up_streams();

// The parameters, argv[0] to argv[argc - 1] and a null after them, as UTF-8 text: the same
// characters give the same bytes, and so the same codes and messages, on every system. POSIX
// systems pass them as the bytes given, which stay as they are. Windows passes UTF-16, of which
// the C runtime's argv holds the ANSI code page's stand-ins (a fullwidth 1 becomes a 1): there the
// parameters are made again from the UTF-16 command line, in storage that lasts the run, and
// `argc` becomes their count. Throws std::bad_alloc when there is no memory for them.
char **utf8_parameters(int &argc, char *argv[]);

// Reading a file while writing to it (grovin 12 <trace >>trace) would read back the banner and
// every kept line and write them again, until the disk is full; one pipe for both (grovin 12
// <>fifo >&0) would do the same for ever. Returns why the streams cannot be used, or nothing.
std::string_view same_stream();
// What it returns for the two cases it refuses.
constexpr std::string_view same_file_message = "it is the same file as standard output";
constexpr std::string_view same_pipe_message = "it is the same pipe as standard output";

// Reads at most `size` bytes; returns the count (0 at end of input) or -1 with the system's code
// for the error set (errno; on Windows, GetLastError's).
ssize_t read_some(int fd, char *data, size_t size);

// The status of a read that cannot go on for want of memory, with the system's code for it.
stream_status read_out_of_memory();

// Writes the pieces [pieces, pieces + count), in order and in as few calls as the system takes;
// empty pieces are passed over. The pieces themselves are used up.
stream_status write_pieces(int fd, iovec *pieces, size_t count);
