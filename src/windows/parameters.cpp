// The parameters on Windows: made from the UTF-16 command line, as UTF-8 text.
#include "system.h"

#include <cwchar>
#include <memory>
#include <new>
#include <windows.h>

namespace {

// Writes `text` as UTF-8 into `out`, which has `room` bytes; returns the count of its bytes, which
// a null `out` only counts. A lone surrogate, which is no character, becomes U+FFFD.
size_t to_utf8(const wchar_t *text, char *out, size_t room) {
  const int length = static_cast<int>(std::wcslen(text)); // a command line holds at most 32767
  if (length == 0)
    return 0;
  return static_cast<size_t>(
      WideCharToMultiByte(CP_UTF8, 0, text, length, out, static_cast<int>(room), nullptr, nullptr));
}

struct local_free {
  void operator()(wchar_t **words) const { LocalFree(words); }
};

} // namespace

// Windows' own split of the command line, by the same rules as the C runtime's: a blank parts two
// parameters outside quotes, and backslashes escape a quote. Only the characters are read anew.
char **utf8_parameters(int &argc, char *[]) {
  int count = 0;
  const std::unique_ptr<wchar_t *[], local_free> wide(
      CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide)
    throw std::bad_alloc();
  size_t bytes = 0;
  for (int i = 0; i < count; ++i)
    bytes += to_utf8(wide[i], nullptr, 0) + 1;
  // One block for the pointers and the text after them, kept for the whole run, as the C runtime
  // keeps its own argv.
  const size_t pointers = static_cast<size_t>(count) + 1;
  char **words = new char *[pointers + (bytes + sizeof(char *) - 1) / sizeof(char *)];
  char *text = reinterpret_cast<char *>(words + pointers);
  for (int i = 0; i < count; ++i) {
    words[i] = text;
    const size_t size = to_utf8(wide[i], text, bytes);
    text[size] = '\0';
    text += size + 1;
    bytes -= size + 1;
  }
  words[count] = nullptr;
  argc = count;
  return words;
}
