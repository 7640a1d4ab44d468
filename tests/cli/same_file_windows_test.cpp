// Standard input and standard output that are one file, on Windows: a parent opens the trace
// twice, or the trace and a hard link to it, and hands both handles to grovin.exe, which must
// refuse before it writes a byte. Two different files, and the NUL device, run as ever; an output
// that cannot be written fails with a message in the words that Linux gives.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "run_grovin.h"
#include "same_file_cases.h"
#include "windows/run_grovin_on.h"

namespace {

const std::string trace = "Probex capture\r\n"
                          "/* start TP 0x000C */\r\nkept\r\n"
                          "/* start TP 0x000D */\r\ndropped\r\n";
const std::string filtered = "Probex capture\r\n/* start TP 0x000C */\r\nkept\r\n";

// A scratch folder with the trace in it, as `trace`, and a hard link to it, as `link`.
struct scratch_folder {
  std::string reserved;
  std::string path;
  scratch_folder() {
    char folder[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    EXPECT_NE(0u, GetTempPathA(sizeof folder, folder));
    // The empty file made for the name keeps it for this test, whatever runs beside it.
    EXPECT_NE(0u, GetTempFileNameA(folder, "grv", 0, name));
    reserved = name;
    path = reserved + ".d";
    EXPECT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
    const HANDLE file = open("trace", GENERIC_WRITE, CREATE_NEW);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, trace.data(), static_cast<DWORD>(trace.size()), &written, nullptr));
    CloseHandle(file);
    EXPECT_TRUE(CreateHardLinkA(file_name("link").c_str(), file_name("trace").c_str(), nullptr));
  }
  ~scratch_folder() {
    for (const char *name : {"trace", "link", "other"})
      DeleteFileA(file_name(name).c_str());
    RemoveDirectoryA(path.c_str());
    DeleteFileA(reserved.c_str());
  }
  std::string file_name(const char *name) const {
    return name == std::string("NUL") ? name : path + "\\" + name;
  }
  // Opens a file of the folder as a shell's redirection does, for grovin to inherit.
  HANDLE open(const char *name, DWORD access, DWORD disposition) const {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(file_name(name).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  std::string contents(const char *name) const {
    return read_all(open(name, GENERIC_READ, OPEN_EXISTING));
  }
};

// How cmd.exe opens the output.
struct opening {
  DWORD access;
  DWORD disposition;
};

const std::vector<same_file_case<opening>> cases =
    same_file_cases(opening{GENERIC_WRITE, CREATE_ALWAYS}, opening{FILE_APPEND_DATA, OPEN_ALWAYS},
                    opening{GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS});

struct grovin_outcome {
  std::string err;
  int status;
};

// Runs grovin on the scratch trace with standard output opened on `output` as `access` and
// `disposition` say.
grovin_outcome run_on(const scratch_folder &folder, const std::vector<std::string> &args,
                      const char *output, DWORD access, DWORD disposition) {
  const HANDLE in = folder.open("trace", GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = folder.open(output, access, disposition);
  const HANDLE err = scratch_file();
  const int status = run_grovin_on(args, in, out, err, 5);
  CloseHandle(in);
  CloseHandle(out);
  return {read_all(err), status};
}

struct same_file_test : testing::TestWithParam<same_file_case<opening>> {};

TEST_P(same_file_test, refused_before_anything_is_written) {
  const same_file_case<opening> &c = GetParam();
  const scratch_folder folder;
  const grovin_outcome r = run_on(folder, {"12"}, c.output, c.opened.access, c.opened.disposition);
  expect_refused(c, trace, r.err, r.status, folder.contents("trace"));
}

INSTANTIATE_TEST_SUITE_P(forms, same_file_test, testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(same_file, another_file_in_the_same_folder_runs) {
  const scratch_folder folder;
  const grovin_outcome r = run_on(folder, {"12"}, "other", GENERIC_WRITE, CREATE_ALWAYS);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(visible(banner + filtered), visible(folder.contents("other")));
  EXPECT_EQ(visible(trace), visible(folder.contents("trace")));
}

TEST(same_file, nul_device_as_output_runs) {
  const scratch_folder folder;
  const grovin_outcome r = run_on(folder, {"12"}, "NUL", GENERIC_WRITE, OPEN_EXISTING);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.status);
}

// A write that fails gives Windows' own words for the error after the same words as on Linux,
// "grovin: " first, on one line that ends in a bare \n. The words differ between Windows and Wine,
// so only their frame is checked.
TEST(same_file, a_failed_write_names_grovin) {
  const scratch_folder folder;
  const grovin_outcome r = run_on(folder, {"12"}, "other", GENERIC_READ, CREATE_ALWAYS);
  const std::string frame = "grovin: error writing standard output: ";
  EXPECT_EQ(frame, r.err.substr(0, frame.size())) << visible(r.err);
  EXPECT_GT(r.err.size(), frame.size() + 1) << visible(r.err);
  EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << visible(r.err);
  EXPECT_EQ(std::string::npos, r.err.find('\r')) << visible(r.err);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("", folder.contents("other"));
}

} // namespace
