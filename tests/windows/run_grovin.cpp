// Runs the built grovin.exe as a child process on Windows, with chosen standard handles.
#include "run_grovin_on.h"

#include <stdexcept>

#include "run_grovin.h"

namespace {

SECURITY_ATTRIBUTES inherited() {
  return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
}

void write_fully(HANDLE file, const std::string &data) {
  for (size_t done = 0; done < data.size();) {
    DWORD written = 0;
    if (!WriteFile(file, data.data() + done, static_cast<DWORD>(data.size() - done), &written,
                   nullptr))
      return; // grovin may stop reading early (usage text, empty selection, write error)
    done += written;
  }
}

// One parameter as Windows splits a command line (CommandLineToArgvW and the C runtime alike): in
// quotes, with a quote or the backslashes before a quote escaped by backslashes.
std::string quoted(const std::string &word) {
  std::string text = "\"";
  size_t backslashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    text += c;
  }
  text.append(2 * backslashes, '\\');
  return text + "\"";
}

// UTF-8 text as UTF-16, as Windows takes a command line.
std::wstring utf16(const std::string &text) {
  if (text.empty())
    return {};
  const int size = static_cast<int>(text.size());
  const int wide =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (wide == 0)
    throw std::runtime_error("a parameter is not UTF-8 text");
  std::wstring result(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, result.data(), wide);
  return result;
}

// The standard input of a run: a scratch file that holds the input, or the read end of a pipe
// whose write end, for the test, goes in `feed`. Null for none.
HANDLE child_input(const grovin_run &run, HANDLE &feed) {
  SECURITY_ATTRIBUTES attributes = inherited();
  HANDLE reading = nullptr;
  switch (run.in) {
  case stdin_from::file:
    reading = scratch_file();
    write_fully(reading, run.input);
    SetFilePointer(reading, 0, nullptr, FILE_BEGIN);
    return reading;
  case stdin_from::pipe:
    if (!CreatePipe(&reading, &feed, &attributes, 0))
      throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(feed, HANDLE_FLAG_INHERIT, 0); // the child must not hold it open
    return reading;
  case stdin_from::closed:
    return nullptr;
  case stdin_from::directory:
    break;
  }
  throw std::runtime_error("no directory as standard input on Windows");
}

} // namespace

HANDLE scratch_file() {
  char folder[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "grv", 0, name) == 0)
    throw std::runtime_error("no name for a temporary file");
  SECURITY_ATTRIBUTES attributes = inherited();
  const HANDLE file = CreateFileA(
      name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      &attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot make a temporary file");
  return file;
}

std::string read_all(HANDLE file) {
  std::string text;
  char chunk[65536];
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
    text.append(chunk, got);
  CloseHandle(file);
  return text;
}

std::vector<std::string> grovin_command() {
  return {GROVIN_BINARY};
}

namespace {

// Starts grovin on the given handles; returns the process.
HANDLE start_grovin_on(const std::vector<std::string> &args, HANDLE in, HANDLE out, HANDLE err) {
  std::vector<std::string> words = grovin_command();
  words.insert(words.end(), args.begin(), args.end());
  std::string command_line;
  for (const std::string &word : words)
    command_line += (command_line.empty() ? "" : " ") + quoted(word);
  // The command line goes as UTF-16, as a Windows shell passes it: the ANSI call would put the
  // code page's stand-ins for the characters beyond it in their place.
  std::wstring wide_line = utf16(command_line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // Under Wine on a busy machine, a start now and then fails at once, before grovin runs: a few
  // more tries tell that apart from a program that cannot be started at all.
  for (int tries = 1; !CreateProcessW(utf16(words[0]).c_str(), wide_line.data(), nullptr, nullptr,
                                      TRUE, 0, nullptr, nullptr, &startup, &process);
       ++tries) {
    if (tries == 3)
      throw std::runtime_error("cannot start " + words[0] + ": error " +
                               std::to_string(GetLastError()));
    Sleep(100);
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

// Waits for a started grovin; returns its exit status. A run that never ends is ended, with the
// status that a POSIX test sees for its alarm.
int wait_grovin_on(HANDLE process, unsigned seconds) {
  constexpr DWORD ended = 142;
  if (WaitForSingleObject(process, seconds * 1000) != WAIT_OBJECT_0) {
    TerminateProcess(process, ended);
    WaitForSingleObject(process, INFINITE);
  }
  DWORD status = ended;
  GetExitCodeProcess(process, &status);
  CloseHandle(process);
  return static_cast<int>(status);
}

} // namespace

int run_grovin_on(const std::vector<std::string> &args, HANDLE in, HANDLE out, HANDLE err,
                  unsigned seconds) {
  return wait_grovin_on(start_grovin_on(args, in, out, err), seconds);
}

grovin_result run_grovin(const grovin_run &run) {
  if (run.out == stdout_to::dev_full)
    throw std::runtime_error("no full device on Windows");
  HANDLE feed = nullptr;
  const HANDLE in = child_input(run, feed);
  const HANDLE out = run.out == stdout_to::file ? scratch_file() : nullptr;
  const HANDLE err = scratch_file();
  const HANDLE process = start_grovin_on(run.args, in, out, err);
  if (in != nullptr)
    CloseHandle(in);
  if (feed != nullptr) {
    write_fully(feed, run.input);
    CloseHandle(feed);
  }
  grovin_result result;
  result.status = wait_grovin_on(process, 60);
  result.out = out != nullptr ? read_all(out) : "";
  result.err = read_all(err);
  return result;
}
