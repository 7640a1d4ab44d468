// Code lists too large for the memory grovin is allowed: the run ends with a message and a status,
// never with an uncaught std::bad_alloc, and writes nothing, so that no output looks like a
// selection that was only partly read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_grovin.h"

namespace {

constexpr int parameters = 12;
constexpr int codes_each = 10000;

// 120 000 codes that are never neighbours, so that each is a range of its own: 100000, 100002
// and so on, six digits each, in parameters short enough for the system to pass.
std::vector<std::string> many_codes() {
  std::vector<std::string> args;
  int code = 100000;
  for (int p = 0; p < parameters; ++p) {
    std::string list;
    for (int i = 0; i < codes_each; ++i, code += 2)
      list += (i > 0 ? "," : "") + std::to_string(code);
    args.push_back(list);
  }
  return args;
}

// Parameters as long as those, all naming code 12: the same command line, one range to hold.
std::vector<std::string> one_code_as_long() {
  std::string list = "000012";
  for (int i = 1; i < codes_each; ++i)
    list += ",000012";
  return std::vector<std::string>(parameters, list);
}

const std::string header = "Probex capture\n";
const std::string twelve = "/* start TP 0x0C */\ntwelve\n";
const std::string first_of_many = "/* start TP 0x186A0 */\none hundred thousand\n";
const std::string input = header + twelve + first_of_many;

constexpr rlim_t mib = rlim_t{1} << 20;

// The smallest address space, to a MiB, in which grovin runs with the command line of
// one_code_as_long(): what the program, its libraries and its arguments take. 0 when there is
// none up to 256 MiB.
rlim_t smallest_address_space() {
  for (rlim_t limit = 4 * mib; limit <= 256 * mib; limit += mib) {
    parent_state parent;
    parent.address_space = limit;
    const grovin_result r =
        run_grovin({one_code_as_long(), input, stdin_from::file, stdout_to::file, parent});
    if (r.status == 0 && r.out == banner + header + twelve)
      return limit;
  }
  return 0;
}

TEST(code_list_memory, many_codes_run_where_there_is_room) {
  const grovin_result r = run_grovin({many_codes(), input});
  EXPECT_EQ(visible(banner + header + first_of_many), visible(r.out));
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.status);
}

// 120 000 ranges take megabytes more than one range does: in the room that one needs, they
// cannot all be held.
TEST(code_list_memory, too_many_codes_for_the_room_end_with_a_message) {
  if (sanitized)
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space than the limit";
  if (grovin_command().size() > 1)
    GTEST_SKIP() << "an emulator needs more address space than the limit";
  const rlim_t limit = smallest_address_space();
  ASSERT_NE(0u, limit) << "grovin never ran under a limit on its address space";
  parent_state parent;
  parent.address_space = limit;
  const grovin_result r =
      run_grovin({many_codes(), input, stdin_from::file, stdout_to::file, parent});
  EXPECT_EQ("", visible(r.out));
  EXPECT_EQ("error reading the code lists: Cannot allocate memory\n", r.err);
  EXPECT_EQ(2, r.status); // 134, SIGABRT, for an uncaught std::bad_alloc
}

} // namespace
