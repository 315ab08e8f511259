// The platform's system folders on the system drive under the machine root.
#include <gtest/gtest.h>
#include <windows.h>
#include <compat/compat.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace {

// A path that stat cannot find and a path that is no directory both give false, so a folder that
// has not been made yet simply reads as absent.
bool is_directory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The function pointers take the buffer first and the size second. GetTempPath has them the other
// way round, so its lambdas in the table swap the arguments and the tests can treat the rows
// alike.
struct folder_call {
  const char *name;
  DWORD (*narrow)(LPSTR, DWORD);
  DWORD (*wide)(LPWSTR, DWORD);
  const char *platform;
  const char16_t *platform_wide;
  const char *host;  // below the machine root
};

const folder_call calls[] = {
    {"GetWindowsDirectory", [](LPSTR b, DWORD n) -> DWORD { return GetWindowsDirectoryA(b, n); },
     [](LPWSTR b, DWORD n) -> DWORD { return GetWindowsDirectoryW(b, n); }, "C:\\Windows", u"C:\\Windows",
     "/drive_c/Windows"},
    {"GetSystemDirectory", [](LPSTR b, DWORD n) -> DWORD { return GetSystemDirectoryA(b, n); },
     [](LPWSTR b, DWORD n) -> DWORD { return GetSystemDirectoryW(b, n); }, "C:\\Windows\\System32",
     u"C:\\Windows\\System32", "/drive_c/Windows/System32"},
    {"GetTempPath", [](LPSTR b, DWORD n) -> DWORD { return GetTempPathA(n, b); },
     [](LPWSTR b, DWORD n) -> DWORD { return GetTempPathW(n, b); }, "C:\\Windows\\Temp\\", u"C:\\Windows\\Temp\\",
     "/drive_c/Windows/Temp"},
};

TEST(system_folders, are_on_drive_c_and_exist_once_asked_for) {
  for (const folder_call &call : calls) {
    std::string host = std::string(compat_root()) + call.host;
    // The call below is what creates the folder, so nothing may have asked for it earlier under
    // this machine root. The order of the rows matters too: System32 and Temp lie inside Windows,
    // which has to be checked before either of them is made.
    EXPECT_FALSE(is_directory(host)) << call.name;
    char buffer[MAX_PATH];
    DWORD length = call.narrow(buffer, MAX_PATH);
    EXPECT_EQ(std::string(buffer), call.platform) << call.name;
    // The length leaves out the terminator: "C:\Windows" gives 10.
    EXPECT_EQ(length, strlen(call.platform)) << call.name;
    EXPECT_TRUE(is_directory(host)) << call.name;

    WCHAR wide[MAX_PATH];
    EXPECT_EQ(call.wide(wide, MAX_PATH), length) << call.name;
    EXPECT_EQ(std::u16string(wide), call.platform_wide) << call.name;
  }
}

TEST(system_folders, a_short_buffer_gets_the_size_needed) {
  for (const folder_call &call : calls) {
    DWORD length = static_cast<DWORD>(strlen(call.platform));
    struct row {
      DWORD size;
      DWORD result;
      bool filled;
    };
    // A buffer that is too small gets back the size needed with the terminator, one that fits gets
    // the length without it. For "C:\Windows", sizes 0 and 10 return 11, and size 11 returns 10.
    const row rows[] = {{0, length + 1, false}, {length, length + 1, false}, {length + 1, length, true}};
    for (const row &r : rows) {
      char buffer[MAX_PATH] = "#";
      // Size 0 goes with a null pointer, so the call must answer without writing. The "#" shows
      // that a refused call left the buffer alone.
      EXPECT_EQ(call.narrow(r.size ? buffer : nullptr, r.size), r.result) << call.name << " " << r.size;
      EXPECT_EQ(std::string(buffer), r.filled ? call.platform : "#") << call.name << " " << r.size;
      WCHAR wide[MAX_PATH] = u"#";
      EXPECT_EQ(call.wide(r.size ? wide : nullptr, r.size), r.result) << call.name << " " << r.size;
      EXPECT_EQ(std::u16string(wide), r.filled ? call.platform_wide : u"#") << call.name << " " << r.size;
    }
  }
}

TEST(system_folders, temporary_files_land_under_the_root) {
  char temp[MAX_PATH];
  ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
  // The temporary path already ends in a backslash, so the name follows directly.
  std::string file = std::string(temp) + "burn.tmp";
  FILE *f = fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  struct stat st;
  EXPECT_EQ(stat((std::string(compat_root()) + "/drive_c/Windows/Temp/burn.tmp").c_str(), &st), 0);
}

// A failed stat gives 0, which cannot pass for the 0700 expected of a root.
mode_t mode_of(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(system_folders, a_new_machine_root_is_private_and_the_folders_in_it_are_ordinary) {
  std::string outer = std::string(compat_root()) + "/machine";
  // Two levels are missing here, so the parent of the root has to be made as well as the root.
  std::string root = outer + "/inner";
  std::string previous = compat_root();
  setenv("COMPAT_ROOT", root.c_str(), 1);
  EXPECT_EQ(std::string(compat_root()), root);
  EXPECT_EQ(mode_of(outer), 0700u);
  EXPECT_EQ(mode_of(root), 0700u);
  char folder[MAX_PATH];
  EXPECT_GT(GetSystemDirectoryA(folder, MAX_PATH), 0u);
  // The mask can be read only by setting it, so it goes to 0 and straight back. With a mask of 022
  // the folder is expected to have mode 0755.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(mode_of(root + "/drive_c/Windows/System32"), 0777u & ~mask);
  // The variable belongs to the whole process, so later tests would otherwise run under the nested
  // root.
  setenv("COMPAT_ROOT", previous.c_str(), 1);
}

}  // namespace
