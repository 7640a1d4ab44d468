// Whole-buffer reads and writes on file descriptors, retried when a signal interrupts them.
#pragma once

#include <cstddef>
#include <string_view>
#include <sys/types.h>

// Reads at most `size` bytes; returns the count (0 at end of input) or -1 with errno set.
ssize_t read_some(int fd, char *data, size_t size);

// Writes all of `data`; returns 0, or the errno of the write that failed.
int write_all(int fd, std::string_view data);
