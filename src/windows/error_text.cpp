// Error words on Windows: the system's message for a Win32 error code.
#include "error_text.h"

#include <charconv>
#include <string_view>
#include <windows.h>

const int error_bad_address = ERROR_NOACCESS;
const int error_device = ERROR_IO_DEVICE;

error_text describe_error(int error) {
  error_text text{};
  DWORD size = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                              static_cast<DWORD>(error), 0, text.words, sizeof text.words, nullptr);
  // The system's message ends with "\r\n", and the caller adds its own line end.
  while (size > 0 && (text.words[size - 1] == '\n' || text.words[size - 1] == '\r' ||
                      text.words[size - 1] == ' '))
    --size;
  if (size > 0) {
    text.size = size;
    return text;
  }
  // A code that the system has no words for is shown by its number.
  constexpr std::string_view unknown = "Windows error ";
  unknown.copy(text.words, unknown.size());
  char *const end = std::to_chars(text.words + unknown.size(), std::end(text.words), error).ptr;
  text.size = static_cast<size_t>(end - text.words);
  return text;
}
