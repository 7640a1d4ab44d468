// Preloaded into grovin by the allocation tests (LD_PRELOAD): counts the calls that take memory
// as the program makes them (malloc, calloc, realloc, aligned_alloc, posix_memalign, memalign
// and mmap) and fails the one that GROVIN_FAIL_ALLOCATION numbers, 1 for the first, as the
// system fails it when memory has run out. operator new takes its memory from malloc, so it is
// counted there; the C library's own maps for malloc go round this mmap, and are not. At exit the
// count goes into the file that GROVIN_ALLOCATION_COUNT names. With GROVIN_FAIL_ALLOCATION_OVER
// set to a byte count, only the calls that take more than that are counted, so that a test can
// fail the large ones in turn. It takes no memory itself, and calls the C library's allocator by
// the names it exports for this.

// Both mmap and mmap64 are defined below, each with its own offset type.
#undef _FILE_OFFSET_BITS

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *memory, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
}

namespace {

unsigned long calls = 0;
long fail_at = -1;       // read from the environment at the first call
size_t counted_over = 0; // and this too

// Counts a call that takes `size` bytes; whether it is the one to fail.
bool fails(size_t size) {
  if (fail_at < 0) {
    const char *number = std::getenv("GROVIN_FAIL_ALLOCATION");
    fail_at = number != nullptr ? std::strtol(number, nullptr, 10) : 0;
    const char *over = std::getenv("GROVIN_FAIL_ALLOCATION_OVER");
    counted_over = over != nullptr ? std::strtoul(over, nullptr, 10) : 0;
  }
  if (size <= counted_over)
    return false;
  return ++calls == static_cast<unsigned long>(fail_at);
}

__attribute__((destructor)) void write_count() {
  const char *path = std::getenv("GROVIN_ALLOCATION_COUNT");
  if (path == nullptr)
    return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char digits[24];
  char *end = digits + sizeof digits;
  char *at = end;
  unsigned long n = calls;
  do
    *--at = static_cast<char>('0' + n % 10);
  while ((n /= 10) != 0);
  (void)!write(fd, at, static_cast<size_t>(end - at));
  close(fd);
}

} // namespace

extern "C" {

void *malloc(size_t size) {
  if (fails(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

void *calloc(size_t count, size_t size) {
  if (fails(count * size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}

void *realloc(void *memory, size_t size) {
  if (fails(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(memory, size);
}

void *memalign(size_t alignment, size_t size) {
  if (fails(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) {
  return memalign(alignment, size);
}

int posix_memalign(void **memory, size_t alignment, size_t size) {
  if (fails(size))
    return ENOMEM;
  void *const had = __libc_memalign(alignment, size);
  if (had == nullptr)
    return ENOMEM;
  *memory = had;
  return 0;
}

void *mmap64(void *address, size_t length, int protection, int flags, int fd, off64_t offset) {
  if (fails(length)) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
#ifdef SYS_mmap2
  // 32-bit systems take the offset in pages of 4 KiB.
  const long map = syscall(SYS_mmap2, address, length, protection, flags, fd, offset >> 12);
#else
  const long map = syscall(SYS_mmap, address, length, protection, flags, fd, offset);
#endif
  return map == -1 ? MAP_FAILED : reinterpret_cast<void *>(map);
}

void *mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset) {
  return mmap64(address, length, protection, flags, fd, offset);
}

} // extern "C"
