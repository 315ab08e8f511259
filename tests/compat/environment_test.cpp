// Environment variables, the command line and the current folder.
#include <gtest/gtest.h>
#include <windows.h>
#include <compat/compat.h>
#include <direct.h>

#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <iterator>
#include <vector>
#include <string>

#include "child_process.h"

namespace {

// The tests change the real environment of the test process, so whatever they may have set is
// removed after each one, also when an assertion ended it early.
class environment : public testing::Test {
 protected:
  void TearDown() override {
    // unsetenv() tells upper from lower case, so each name is spelled exactly as it was created. A
    // new variable in these tests has to be added here.
    for (const char *name : {"COMPAT_T_VALUE", "Compat_T_Mixed", "COMPAT_T_WIDE"}) unsetenv(name);
  }
};

TEST_F(environment, values_and_sizes_follow_the_platform) {
  ASSERT_TRUE(SetEnvironmentVariableA("COMPAT_T_VALUE", "value"));
  // Read back through the C library to show that both views share one environment.
  EXPECT_STREQ(getenv("COMPAT_T_VALUE"), "value");

  struct row {
    DWORD size;
    DWORD result;
    const char *buffer;
  };
  // "value" has 5 characters. When the buffer is too small the result is the size needed with the
  // terminator (6) and the buffer keeps its "#". When it fits, the result is the length without
  // the terminator (5). Size 5 is the edge, with room for the letters but not for the null.
  const row rows[] = {{0, 6, "#"}, {5, 6, "#"}, {6, 5, "value"}, {64, 5, "value"}};
  for (const row &r : rows) {
    char buffer[64] = "#";
    EXPECT_EQ(GetEnvironmentVariableA("COMPAT_T_VALUE", r.size ? buffer : nullptr, r.size), r.result) << r.size;
    EXPECT_STREQ(buffer, r.buffer) << r.size;
  }

  ASSERT_TRUE(SetEnvironmentVariableA("COMPAT_T_VALUE", ""));
  char buffer[8] = "#";
  // An empty value and a missing variable both return 0, so the last error is the only way to tell
  // them apart. The old error is planted to prove that the call resets it.
  SetLastError(ERROR_GEN_FAILURE);
  EXPECT_EQ(GetEnvironmentVariableA("COMPAT_T_VALUE", buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_STREQ(buffer, "");

  // A null value deletes the variable, while the empty string above keeps it.
  ASSERT_TRUE(SetEnvironmentVariableA("COMPAT_T_VALUE", nullptr));
  EXPECT_EQ(getenv("COMPAT_T_VALUE"), nullptr);
  EXPECT_EQ(GetEnvironmentVariableA("COMPAT_T_VALUE", buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
}

TEST_F(environment, bad_names_are_refused) {
  // The cast gives the list one element type, since a bare nullptr next to string literals would
  // not compile.
  for (const char *name : {static_cast<const char *>(nullptr), "", "A=B"}) {
    SetLastError(0);
    // Streaming a null char pointer is not allowed, hence the replacement text.
    EXPECT_FALSE(SetEnvironmentVariableA(name, "x")) << (name ? name : "null");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  char buffer[8];
  EXPECT_EQ(GetEnvironmentVariableA(nullptr, buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A name with "=" is refused when setting but is merely not found when reading.
  EXPECT_EQ(GetEnvironmentVariableA("A=B", buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
}

TEST_F(environment, names_ignore_letter_case) {
  // Made through the C library so that the stored spelling is certain to be the mixed one.
  setenv("Compat_T_Mixed", "1", 1);
  char buffer[8];
  EXPECT_EQ(GetEnvironmentVariableA("COMPAT_T_MIXED", buffer, sizeof buffer), 1u);
  EXPECT_STREQ(buffer, "1");
  // Setting it under another spelling changes the variable that is there.
  ASSERT_TRUE(SetEnvironmentVariableA("compat_t_mixed", "2"));
  EXPECT_STREQ(getenv("Compat_T_Mixed"), "2");
  // No second variable appeared beside the first. getenv() compares exact spelling, so it would
  // show one.
  EXPECT_EQ(getenv("compat_t_mixed"), nullptr);
  ASSERT_TRUE(SetEnvironmentVariableA("COMPAT_T_MIXED", nullptr));
  EXPECT_EQ(getenv("Compat_T_Mixed"), nullptr);
}

TEST_F(environment, wide_forms_carry_utf16) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"COMPAT_T_WIDE", u"Z:\\固件\\pkg"));
  // The environment holds UTF-8: U+56FA is E5 9B BA and U+4EF6 is E4 BB B6.
  EXPECT_STREQ(getenv("COMPAT_T_WIDE"), "Z:\\\xE5\x9B\xBA\xE4\xBB\xB6\\pkg");
  char16_t buffer[16];
  // Lengths count UTF-16 units and not bytes. The path is 9 units long though it takes 13 bytes in
  // UTF-8.
  EXPECT_EQ(GetEnvironmentVariableW(u"compat_t_wide", buffer, 16), 9u);
  EXPECT_EQ(std::u16string(buffer), u"Z:\\固件\\pkg");
  // 9 units leave no room for the terminator, so the size needed, 10, comes back.
  EXPECT_EQ(GetEnvironmentVariableW(u"COMPAT_T_WIDE", buffer, 9), 10u);
  ASSERT_TRUE(SetEnvironmentVariableW(u"COMPAT_T_WIDE", nullptr));
  EXPECT_EQ(GetEnvironmentVariableW(u"COMPAT_T_WIDE", buffer, 16), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
}

// The current folder is the process's: each test puts it back.
class current_folder : public testing::Test {
 protected:
  // Saved as a host path through getcwd(), so restoring it does not depend on the calls under
  // test.
  void SetUp() override { ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr); }
  void TearDown() override { EXPECT_EQ(chdir(saved_), 0); }
  char saved_[PATH_MAX];
};

TEST_F(current_folder, shows_and_takes_platform_paths) {
  ASSERT_EQ(_mkdir("C:\\Work"), 0);
  // Forward slashes and the trailing "." must be gone when the folder is read back below.
  ASSERT_TRUE(SetCurrentDirectoryA("C:/Work/."));
  char host[PATH_MAX];
  ASSERT_NE(getcwd(host, sizeof host), nullptr);
  // Drive C is the folder drive_c under the machine root.
  EXPECT_EQ(std::string(host), std::string(compat_root()) + "/drive_c/Work");

  struct row {
    DWORD size;
    DWORD result;
    const char *buffer;
  };
  // Same size rule as for variables: "C:\Work" is 7 characters and needs 8 with the terminator, so
  // a size of 7 fails and reports 8.
  const row rows[] = {{0, 8, "#"}, {7, 8, "#"}, {8, 7, "C:\\Work"}, {64, 7, "C:\\Work"}};
  for (const row &r : rows) {
    char buffer[64] = "#";
    EXPECT_EQ(GetCurrentDirectoryA(r.size, r.size ? buffer : nullptr), r.result) << r.size;
    EXPECT_STREQ(buffer, r.buffer) << r.size;
  }

  ASSERT_TRUE(SetCurrentDirectoryA("Z:\\"));
  char buffer[8];
  // The root of a drive keeps its backslash, which makes 3 characters. Other folders are shown
  // without one.
  EXPECT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), 3u);
  EXPECT_STREQ(buffer, "Z:\\");
}

TEST_F(current_folder, failures_leave_it_where_it_was) {
  // A real file, needed to ask for a change into something that exists but is no folder.
  std::string file = std::string(compat_root()) + "/file.txt";
  FILE *f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  struct row {
    std::string path;
    DWORD error;
  };
  // Four different errors: a missing last part, a file in place of a folder, a drive that does not
  // exist, and an empty path.
  const row rows[] = {
      {compat::platform_path(compat_root()) + "\\missing", ERROR_FILE_NOT_FOUND},
      {compat::platform_path(file), ERROR_DIRECTORY},
      {"Q:\\", ERROR_PATH_NOT_FOUND},
      {"", ERROR_INVALID_PARAMETER},
  };
  char before[PATH_MAX], after[PATH_MAX];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  for (const row &r : rows) {
    SetLastError(0);
    EXPECT_FALSE(SetCurrentDirectoryA(r.path.c_str())) << r.path;
    EXPECT_EQ(GetLastError(), r.error) << r.path;
    // Asks the host directly, so a change would show even if the platform call still reported the
    // old folder.
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, before);
  }
}

// The arguments a child gets, and the command line the platform would show for them.
const char *const child_arguments[] = {"plain", "with space", "quote\"d",      "trail\\",
                                       "",      "a b\\",      "back\\\\slash", "\xE4\xB8\xAD"};
const char expected_arguments[] =
    "--child=command_line plain \"with space\" \"quote\\\"d\" trail\\ \"\" \"a b\\\\\" "
    "back\\\\slash \xE4\xB8\xAD";

// Runs in the child process, so it cannot use the test macros of the parent. Differences go to
// stderr and their number is the exit code, 0 when all is well.
CHILD_ROLE(command_line) {
  // The name of the test program is written out here, so renaming the executable breaks this
  // comparison.
  std::string program = compat::platform_path(test_support::program_folder()) + "\\compat_unit_tests";
  std::string expected = program + " " + expected_arguments;
  int failures = 0;
  if (std::string(GetCommandLineA()) != expected) {
    fprintf(stderr, "GetCommandLineA: [%s]\nexpected:        [%s]\n", GetCommandLineA(), expected.c_str());
    ++failures;
  }
  std::u16string wide = GetCommandLineW();
  char utf8[1024] = {};
  // A length of -1 converts up to and including the terminator, so utf8 ends properly.
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8, sizeof utf8, nullptr, nullptr);
  // The last argument must be the single unit U+4E2D. Three units, one per UTF-8 byte, would mean
  // the text was widened without decoding.
  if (utf8 != expected || wide.substr(wide.size() - 2) != u" \u4E2D") {
    fprintf(stderr, "GetCommandLineW differs\n");
    ++failures;
  }
  // The same text every time.
  if (GetCommandLineA() != GetCommandLineA()) ++failures;
  // The program, the --child switch and the 8 arguments make 10. Index 4 is the third argument,
  // since the first two places are taken by the program and the switch.
  if (__argc != 2 + static_cast<int>(std::size(child_arguments)) || std::string(__argv[4]) != "quote\"d") {
    fprintf(stderr, "__argc %d\n", __argc);
    ++failures;
  }
  return failures;
}

TEST(command_line, quotes_each_argument_as_the_platform_parses_it) {
  // run_child() takes the raw arguments. The expected quoting is known only to the child role
  // above.
  std::vector<std::string> args(std::begin(child_arguments), std::end(child_arguments));
  EXPECT_EQ(test_support::run_child("command_line", args), 0);
}

}  // namespace
