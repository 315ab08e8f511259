// Path mapping between the platform's form and the host's, and the drive table.
#include <gtest/gtest.h>
#include <windows.h>
#include <compat/compat.h>
#include <compat/drives.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "child_process.h"

namespace {

// Translates tables of sample paths both ways and compares the results, then adds, moves and
// removes drive letters and checks that translation follows. Z: is the host's root folder, C: is
// drive_c under the machine root, and the other letters used come from compat_add_drive. The tests
// need a fresh root and drive table each time: several create a folder called volume, which fails
// if it exists, and one expects drive_c not to be there yet.
std::string root() { return compat_root(); }

// Expands "@C" (the system drive's host folder) and "@R" (the machine root) in a table row.
std::string expand(std::string text) {
  for (auto [token, value] : {std::pair<std::string, std::string>{"@C", root() + "/drive_c"}, {"@R", root()}}) {
    // The search resumes after the inserted text, so a root path that itself contains the token
    // isn't expanded again without end. "@C/escape" becomes the root followed by
    // "/drive_c/escape".
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
      text.replace(at, token.size(), value);
  }
  return text;
}

bool is_directory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string make_folder(const std::string &name) {
  std::string path = root() + "/" + name;
  EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
  return path;
}

TEST(paths, platform_paths_map_to_host_paths) {
  struct row {
    const char *platform;
    const char *host;
  };
  // Separators of either kind collapse to one, "." goes and ".." cancels the name before it. On a
  // drive, ".." stops at the drive's root, so a C: path can't climb out of drive_c. A relative
  // path keeps what is left over: in "a\..\..\b" the first ".." removes a and the second stays,
  // giving "../b".
  const row rows[] = {
      {"Z:\\tmp\\a.txt", "/tmp/a.txt"},
      {"z:/tmp/a.txt", "/tmp/a.txt"},
      {"Z:\\", "/"},
      {"Z:", "/"},
      {"Z:name.ext", "/name.ext"},
      {"\\rooted\\x", "/rooted/x"},
      {"dir\\file.bin", "dir/file.bin"},
      {"UNC\\x", "UNC/x"},
      {"\\\\?\\Z:\\tmp\\x", "/tmp/x"},
      {"Z:\\tmp\\\\sub//x", "/tmp/sub/x"},
      {"Z:\\tmp\\.\\sub\\..\\x", "/tmp/x"},
      {"Z:\\tmp\\dir\\", "/tmp/dir/"},
      {"Z:\\..\\..\\etc\\passwd", "/etc/passwd"},
      {"..\\up\\.\\x", "../up/x"},
      {"a\\..\\..\\b", "../b"},
      {".\\", "."},
      {"C:\\Windows\\INF\\x.inf", "@C/Windows/INF/x.inf"},
      {"c:/Program Files/Vistorra", "@C/Program Files/Vistorra"},
      {"C:\\", "@C/"},
      {"C:\\..\\..\\escape", "@C/escape"},
  };
  for (const row &r : rows) {
    EXPECT_EQ(compat::host_path(r.platform), expand(r.host)) << r.platform;
    char out[512];
    size_t n = compat_host_path(r.platform, out, sizeof out);
    EXPECT_EQ(std::string(out, n), expand(r.host)) << r.platform;
  }
}

TEST(paths, names_outside_the_machine_have_no_host_path) {
  for (const char *platform :
       {"\\\\.\\PhysicalDrive0", "\\\\server\\share\\x", "\\\\?\\UNC\\server\\share", "Q:\\nothing", ""}) {
    EXPECT_EQ(compat::host_path(platform), "") << platform;
    char out[64] = "untouched";
    EXPECT_EQ(compat_host_path(platform, out, sizeof out), 0u) << platform;
  }
  EXPECT_EQ(compat_host_path(nullptr, nullptr, 0), 0u);
}

TEST(paths, host_paths_map_to_the_drive_that_holds_them) {
  struct row {
    const char *host;
    const char *platform;
  };
  const row rows[] = {
      {"/tmp/a.txt", "Z:\\tmp\\a.txt"},
      {"/", "Z:\\"},
      {"rel/x", "rel\\x"},
      {"/tmp//a/./b/../c", "Z:\\tmp\\a\\c"},
      {"/tmp/dir/", "Z:\\tmp\\dir\\"},
      {"@C/Windows/System32", "C:\\Windows\\System32"},
      {"@C", "C:\\"},
      {"@C/", "C:\\"},
      {"@R/drive_cx/y", nullptr},  // a sibling folder whose name starts alike is not on C:
  };
  for (const row &r : rows) {
    std::string host = expand(r.host);
    // The root isn't a fixed text, so a null row's expected result is built here: "Z:" and the
    // host path with its slashes turned.
    std::string expected = r.platform ? r.platform : "Z:" + host;
    if (!r.platform)
      for (char &c : expected) c = c == '/' ? '\\' : c;
    EXPECT_EQ(compat::platform_path(host), expected) << host;
  }
}

TEST(paths, system_drive_folder_is_made_on_first_use) {
  std::string drive_c = root() + "/drive_c";
  ASSERT_FALSE(is_directory(drive_c));
  EXPECT_EQ(compat::host_path("C:\\Windows"), drive_c + "/Windows");
  EXPECT_TRUE(is_directory(drive_c));
  // Bit n stands for the letter 'A' + n: bit 2 is C, bit 25 is Z.
  EXPECT_EQ(compat_present_drives() & ((1u << 2) | (1u << 25)), (1u << 2) | (1u << 25));
}

TEST(paths, long_paths_map_whole_and_short_buffers_get_nothing) {
  std::string platform = "Z:\\tmp";
  std::string host = "/tmp";
  for (int i = 0; i < 600; ++i) {
    platform += "\\segment" + std::to_string(i);
    host += "/segment" + std::to_string(i);
  }
  // The 600 segments make a host path of 6494 characters, too long for a fixed buffer of 4096.
  ASSERT_GT(host.size(), 4096u);
  EXPECT_EQ(compat::host_path(platform), host);
  EXPECT_EQ(compat::platform_path(host), platform);

  std::string out(platform.size() + 1, '\0');
  // The size counts the NUL: 6495 bytes are just enough for the 6494 characters, and 6494 bytes
  // give 0 rather than a cut path. The platform form is two characters longer, because "Z:"
  // precedes it.
  EXPECT_EQ(compat_host_path(platform.c_str(), out.data(), host.size() + 1), host.size());
  EXPECT_EQ(out.c_str(), host);
  EXPECT_EQ(compat_host_path(platform.c_str(), out.data(), host.size()), 0u);
  EXPECT_EQ(compat_platform_path(host.c_str(), out.data(), platform.size()), 0u);
  EXPECT_EQ(compat_platform_path(host.c_str(), out.data(), out.size()), platform.size());
}

TEST(drive_table, added_drive_maps_both_ways_until_removed) {
  std::string volume = make_folder("volume");
  std::string other = make_folder("other");
  ASSERT_EQ(compat::host_path("E:\\DCIM"), "");

  ASSERT_EQ(compat_add_drive('e', volume.c_str()), 1);
  EXPECT_EQ(compat::host_path("E:\\DCIM\\a.jpg"), volume + "/DCIM/a.jpg");
  EXPECT_EQ(compat::host_path("e:\\..\\..\\x"), volume + "/x");
  // The added drive must win over Z:, which covers the same folder.
  EXPECT_EQ(compat::platform_path(volume + "/DCIM/a.jpg"), "E:\\DCIM\\a.jpg");
  EXPECT_EQ(compat::platform_path(volume), "E:\\");
  EXPECT_EQ(compat_present_drives(), (1u << 2) | (1u << 4) | (1u << 25));

  // Mapping the letter again moves it.
  ASSERT_EQ(compat_add_drive('E', other.c_str()), 1);
  EXPECT_EQ(compat::host_path("E:\\f"), other + "/f");
  // Once E: points elsewhere, the old folder falls back to the drive that covers the root.
  EXPECT_EQ(compat::platform_path(volume + "/f"), compat::platform_path(root()) + "\\volume\\f");

  EXPECT_EQ(compat_remove_drive('E'), 1);
  EXPECT_EQ(compat_remove_drive('E'), 0);
  EXPECT_EQ(compat::host_path("E:\\f"), "");
  EXPECT_EQ(compat_present_drives(), (1u << 2) | (1u << 25));
}

TEST(drive_table, refuses_fixed_letters_and_folders_that_do_not_exist) {
  std::string volume = make_folder("volume");
  std::string file = root() + "/plain.txt";
  FILE *f = ::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  struct row {
    char letter;
    std::string folder;
  };
  // Fixed letters, a non-letter, a missing folder, a plain file and an empty path; the last check
  // of the test makes sure that none of them left a bit set.
  const row rows[] = {{'C', volume}, {'Z', volume}, {'1', volume}, {'F', root() + "/missing"}, {'F', file}, {'F', ""}};
  for (const row &r : rows) EXPECT_EQ(compat_add_drive(r.letter, r.folder.c_str()), 0) << r.letter << " " << r.folder;
  EXPECT_EQ(compat_add_drive('F', nullptr), 0);
  EXPECT_EQ(compat_remove_drive('C'), 0);
  EXPECT_EQ(compat_remove_drive('Z'), 0);
  EXPECT_EQ(compat_present_drives(), (1u << 2) | (1u << 25));
}

// Runs in the child process: result 0 means that the first argument translated to the second.
CHILD_ROLE(sees_drive) { return compat::host_path(args.at(0)) == args.at(1) ? 0 : 1; }

TEST(drive_table, is_shared_by_the_processes_of_the_machine) {
  std::string volume = make_folder("volume");
  ASSERT_EQ(compat_add_drive('G', volume.c_str()), 1);
  // The child never adds the drive itself, so it can see G: only if the table reaches beyond the
  // memory of one process.
  EXPECT_EQ(test_support::run_child("sees_drive", {"G:\\file", volume + "/file"}), 0);
}

}  // namespace
