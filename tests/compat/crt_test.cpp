// The C runtime's file functions on platform paths, and the Microsoft run time's extras.
#include <gtest/gtest.h>
#include <windows.h>
#include <compat/compat.h>
#include <direct.h>
#include <io.h>
#include <tchar.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

std::string root() { return compat_root(); }

// The machine root as the platform shows it: "Z:\tmp\compat-test-...".
std::string platform_root() { return compat::platform_path(root()); }

// Takes a host path. Whatever makes stat fail counts as absence, and a link is followed to its
// target.
bool exists(const std::string &host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of the helper.
std::string host_read(const std::string &host) {
  std::ifstream in(host, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is flushed and closed on return, so the text can be read back at once.
void host_write(const std::string &host, const std::string &text) {
  std::ofstream out(host, std::ios::binary);
  out << text;
}

std::string with_slashes(std::string text) {
  for (char &c : text) c = c == '\\' ? '/' : c;
  return text;
}

TEST(crt_files, standard_file_functions_take_every_platform_form) {
  const std::string host = root() + "/data.bin";
  const std::string forms[] = {
      platform_root() + "\\data.bin",
      "z" + with_slashes(platform_root()).substr(1) + "/data.bin",
      platform_root() + "/sub/..\\data.bin",
      "\\\\?\\" + platform_root() + "\\data.bin",
  };
  for (const std::string &platform : forms) {
    // Each form writes its own spelling into the file. Reading that text back through the one host
    // path shows that this form, and not an earlier one, reached the file.
    FILE *f = fopen(platform.c_str(), "wb");
    ASSERT_NE(f, nullptr) << platform;
    fputs(platform.c_str(), f);
    fclose(f);
    EXPECT_EQ(host_read(host), platform);

    f = fopen(platform.c_str(), "rb");
    ASSERT_NE(f, nullptr) << platform;
    fclose(f);

    // The suffix goes on the end of the spelling, so both arguments of rename are tested in the
    // same form.
    std::string moved = platform + ".old";
    EXPECT_EQ(rename(platform.c_str(), moved.c_str()), 0) << platform;
    EXPECT_FALSE(exists(host));
    EXPECT_TRUE(exists(host + ".old"));
    // Removing the file also clears the way for the next form, which must create it anew.
    EXPECT_EQ(remove(moved.c_str()), 0) << moved;
    EXPECT_FALSE(exists(host + ".old"));
  }
}

TEST(crt_files, system_drive_files_live_under_the_root) {
  ASSERT_EQ(_mkdir("C:\\Tarnwick"), 0);
  FILE *f = fopen("C:\\Tarnwick\\test.bin", "wb+");
  ASSERT_NE(f, nullptr);
  fputs("burn", f);
  fclose(f);
  // The file is looked for through its host path: drive C: is the folder drive_c under the root.
  EXPECT_EQ(host_read(root() + "/drive_c/Tarnwick/test.bin"), "burn");
  EXPECT_EQ(remove("C:\\Tarnwick\\test.bin"), 0);
  EXPECT_FALSE(exists(root() + "/drive_c/Tarnwick/test.bin"));
}

TEST(crt_files, every_open_variant_maps_the_path) {
  std::string platform = platform_root() + "\\variant.txt";
  std::string host = root() + "/variant.txt";

  FILE *f = fopen64(platform.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("first", f);
  // freopen moves the stream to another file named the platform's way.
  f = freopen((platform + "2").c_str(), "w", f);
  ASSERT_NE(f, nullptr);
  fputs("second", f);
  fclose(f);
  // freopen closes the first file before it opens the other, so its text is complete without an
  // fclose of its own.
  EXPECT_EQ(host_read(host), "first");
  EXPECT_EQ(host_read(host + "2"), "second");

  // The C++ streams open through the C library too.
  std::ofstream(platform, std::ios::binary) << "stream";
  // The unnamed stream is destroyed at the end of its statement, which closes the file. Opening it
  // for output also dropped the earlier "first".
  EXPECT_EQ(host_read(host), "stream");
  std::ifstream in(platform, std::ios::binary);
  std::string word;
  in >> word;
  EXPECT_EQ(word, "stream");

  FILE *opened = nullptr;
  // fopen_s returns the error number itself, 0 for success, and hands out the stream through the
  // pointer.
  EXPECT_EQ(fopen_s(&opened, platform.c_str(), "rb"), 0);
  ASSERT_NE(opened, nullptr);
  fclose(opened);
}

TEST(crt_files, host_paths_reach_the_c_library_untouched) {
  // A host path is not tidied by text: "link/.." goes back from the link's target, as the host
  // resolves it, where the platform's rules would drop both names.
  std::string deep = root() + "/deep/sub";
  ASSERT_EQ(mkdir((root() + "/deep").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  // The link leads to deep/sub, so "link/.." is deep, where target.txt lies. Shortening the path
  // by its text would look for target.txt directly under the root, where there is none.
  ASSERT_EQ(symlink(deep.c_str(), (root() + "/link").c_str()), 0);
  host_write(root() + "/deep/target.txt", "host");

  FILE *f = fopen((root() + "/link/../target.txt").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char text[8] = {};
  // At most 7 of the 8 bytes are read, so the zero that ends the text survives; the file holds 4.
  EXPECT_EQ(fread(text, 1, sizeof text - 1, f), 4u);
  EXPECT_STREQ(text, "host");
  fclose(f);

  // A colon is an ordinary character in a host name and must not be taken for a drive separator.
  std::string colons = root() + "/name:with:colons";
  f = fopen(colons.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_TRUE(exists(colons));
  EXPECT_EQ(remove(colons.c_str()), 0);
}

TEST(crt_files, names_that_are_not_on_this_machine_fail_with_enoent) {
  // A drive without a mapping, a network share and a device name: three forms that have no host
  // path here.
  for (const char *platform : {"Q:\\absent\\x.bin", "\\\\server\\share\\x.bin", "\\\\.\\PhysicalDrive0"}) {
    // A successful call need not reset errno, so it is cleared first; otherwise an ENOENT from the
    // previous step could pass for this one's.
    errno = 0;
    EXPECT_EQ(fopen(platform, "rb"), nullptr) << platform;
    EXPECT_EQ(errno, ENOENT) << platform;
    errno = 0;
    EXPECT_EQ(remove(platform), -1) << platform;
    EXPECT_EQ(errno, ENOENT) << platform;
    EXPECT_EQ(_mkdir(platform), -1) << platform;
    EXPECT_EQ(_access(platform, 0), -1) << platform;
  }
  // Here the drive is known and the file is absent, which must give the same error as an unknown
  // drive.
  std::string missing = platform_root() + "\\missing.bin";
  errno = 0;
  EXPECT_EQ(fopen(missing.c_str(), "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(rename(missing.c_str(), (missing + "2").c_str()), -1);
  // A made-up stream pointer, so that the null found later is known to come from fopen_s.
  FILE *opened = reinterpret_cast<FILE *>(1);
  EXPECT_EQ(fopen_s(&opened, missing.c_str(), "rb"), ENOENT);
  EXPECT_EQ(opened, nullptr);
  EXPECT_EQ(fopen_s(nullptr, missing.c_str(), "rb"), EINVAL);
  EXPECT_EQ(fopen_s(&opened, nullptr, "rb"), EINVAL);
}

TEST(crt_files, mkdir_makes_one_folder) {
  std::string folder = platform_root() + "\\work\\1";
  // Missing parents are not created, so each level takes a call of its own, from the top down.
  EXPECT_EQ(_mkdir(folder.c_str()), -1);  // the parent is missing
  EXPECT_EQ(errno, ENOENT);
  ASSERT_EQ(_mkdir((platform_root() + "\\work").c_str()), 0);
  ASSERT_EQ(_mkdir(folder.c_str()), 0);
  EXPECT_TRUE(exists(root() + "/work/1"));
  EXPECT_EQ(_mkdir(folder.c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  // Cleared because EEXIST is still in it from the call before.
  errno = 0;
  EXPECT_EQ(_mkdir(nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST(crt_files, access_checks_existence_and_permission) {
  std::string file = platform_root() + "\\file.txt";
  std::string read_only = platform_root() + "\\read_only.txt";
  host_write(root() + "/file.txt", "x");
  host_write(root() + "/read_only.txt", "x");
  // Takes away the owner's right to write, for the read_only rows below.
  chmod((root() + "/read_only.txt").c_str(), 0444);
  bool superuser = geteuid() == 0;  // the superuser may write any file
  struct row {
    std::string path;
    int mode;
    int result;
    int error;
  };
  // Mode 0 asks for existence, 2 for writing, 4 for reading and 6 for both; 1 and 8 are not valid
  // and give EINVAL even though the file exists. A path that goes on below a file gives ENOENT,
  // where a POSIX host reports ENOTDIR.
  const row rows[] = {
      {file, 0, 0, 0},
      {file, 2, 0, 0},
      {file, 4, 0, 0},
      {file, 6, 0, 0},
      {platform_root(), 0, 0, 0},
      {platform_root() + "\\missing.txt", 0, -1, ENOENT},
      {platform_root() + "\\missing.txt", 4, -1, ENOENT},
      {file + "\\below_a_file", 0, -1, ENOENT},
      {read_only, 4, 0, 0},
      {read_only, 2, superuser ? 0 : -1, superuser ? 0 : EACCES},
      {file, 1, -1, EINVAL},
      {file, 8, -1, EINVAL},
  };
  for (const row &r : rows) {
    errno = 0;
    EXPECT_EQ(_access(r.path.c_str(), r.mode), r.result) << r.path << " mode " << r.mode;
    // errno means something after a failure alone, so successful rows do not look at it.
    if (r.result) {
      EXPECT_EQ(errno, r.error) << r.path << " mode " << r.mode;
    }
  }
  EXPECT_EQ(_access(nullptr, 0), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST(crt_files, sixty_four_bit_positions) {
  std::string platform = platform_root() + "\\sparse.bin";
  FILE *f = fopen(platform.c_str(), "wb+");
  ASSERT_NE(f, nullptr);
  // 5 * 2^30 is 5368709120, while an unsigned 32-bit number ends at 4294967295.
  const long long far = 5LL << 30;  // past what 32 bits can hold
  // Seeking past the end and writing one byte makes a file of far + 1 bytes without filling the
  // gap by hand.
  ASSERT_EQ(_fseeki64(f, far, SEEK_SET), 0);
  fputc('z', f);
  EXPECT_EQ(_ftelli64(f), far + 1);
  // One byte back from the end is position far again. The seek is also needed between writing and
  // reading on the same stream.
  ASSERT_EQ(_fseeki64(f, -1, SEEK_END), 0);
  EXPECT_EQ(_ftelli64(f), far);
  EXPECT_EQ(fgetc(f), 'z');
  fclose(f);
  remove(platform.c_str());
  EXPECT_EQ(_fseeki64(nullptr, 0, SEEK_SET), -1);
  EXPECT_EQ(_ftelli64(nullptr), -1);
}

TEST(crt_splitpath, splits_drive_folder_name_and_extension) {
  struct row {
    const char *path, *drive, *dir, *fname, *ext;
  };
  // The folder keeps its last separator, and the separators stay as they were written. The last
  // dot of the final name starts the extension, so "board.tar.gz" gives "board.tar" and ".gz"; the
  // dot in "dir.d" does not count, and ".profile" is all extension.
  const row rows[] = {
      {"Z:\\dir\\sub\\name.ext", "Z:", "\\dir\\sub\\", "name", ".ext"},
      {"c:/dir/sub/name.ext", "c:", "/dir/sub/", "name", ".ext"},
      {"Z:\\mixed/sep\\name", "Z:", "\\mixed/sep\\", "name", ""},
      {"board.tar.gz", "", "", "board.tar", ".gz"},
      {"Z:\\dir.d\\name", "Z:", "\\dir.d\\", "name", ""},
      {"Z:\\dir\\", "Z:", "\\dir\\", "", ""},
      {"Z:name.json", "Z:", "", "name", ".json"},
      {".profile", "", "", "", ".profile"},
      {"", "", "", "", ""},
  };
  for (const row &r : rows) {
    // _splitpath is not told how large the buffers are, so they must have the run time's maximum
    // sizes.
    char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
    _splitpath(r.path, drive, dir, fname, ext);
    EXPECT_STREQ(drive, r.drive) << r.path;
    EXPECT_STREQ(dir, r.dir) << r.path;
    EXPECT_STREQ(fname, r.fname) << r.path;
    EXPECT_STREQ(ext, r.ext) << r.path;
  }
}

TEST(crt_splitpath, parts_may_be_left_out_and_long_parts_are_cut) {
  char fname[_MAX_FNAME];
  _splitpath("Z:\\a\\name.bin", nullptr, nullptr, fname, nullptr);
  EXPECT_STREQ(fname, "name");

  // Longer than a name buffer: the name is cut to _MAX_FNAME - 1 characters plus the closing zero,
  // while the extension after it is still found whole.
  std::string long_name(400, 'n');
  char dir[_MAX_DIR], ext[_MAX_EXT];
  _splitpath(("Z:\\d\\" + long_name + ".e").c_str(), nullptr, dir, fname, ext);
  EXPECT_EQ(std::string(fname), long_name.substr(0, _MAX_FNAME - 1));
  EXPECT_STREQ(dir, "\\d\\");
  EXPECT_STREQ(ext, ".e");

  // All four buffers hold text before the failing call, so the joined empty result shows that each
  // was emptied.
  char drive[_MAX_DRIVE] = "#";
  errno = 0;
  _splitpath(nullptr, drive, dir, fname, ext);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(std::string(drive) + dir + fname + ext, "");
}

// The comparison functions promise a sign and no particular value, so results are reduced to -1, 0
// or 1 first.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(crt_strings, comparisons_ignore_the_case_of_a_to_z_only) {
  struct row {
    const char *a, *b;
    int expected;
  };
  // The row with '_' (0x5F) against 'A' depends on the folding: compared with 'a' (0x61) it comes
  // first, compared with 'A' (0x41) it would come last.
  const row rows[] = {
      {"abc", "ABC", 0},
      {"abc", "abd", -1},
      {"b", "A", 1},
      {"abc", "ab", 1},
      {"", "", 0},
      // The run time compares the lower-case forms, so '_' sorts before letters.
      {"_", "A", -1},
      // Bytes above 127 are not folded.
      {"\xC4", "\xE4", -1},
  };
  for (const row &r : rows) EXPECT_EQ(sign(_stricmp(r.a, r.b)), r.expected) << r.a << " " << r.b;
  EXPECT_EQ(_tcsicmp(_T("Dorvat.dll"), _T("DORVAT.DLL")), 0);
  // The first seven characters, "Dorvat.", agree apart from case; the eighth is 'd' against 'E',
  // so a count of 8 finds a difference.
  EXPECT_EQ(_strnicmp("Dorvat.dll", "DORVAT.EXE", 7), 0);
  EXPECT_NE(_strnicmp("Dorvat.dll", "DORVAT.EXE", 8), 0);
  EXPECT_EQ(_wcsicmp(u"USB\\VID_6C1D&PID_2018", u"usb\\vid_6c1d&pid_2018"), 0);
  EXPECT_NE(_wcsicmp(u"USB\\VID_6C1D&PID_2018", u"USB\\VID_6C1D&PID_2019"), 0);
  EXPECT_NE(_wcsicmp(u"\u00C4", u"\u00E4"), 0);
  // A null argument gives a special value that stands for an error and not for an order, so
  // callers must not read it as "greater".
  EXPECT_EQ(_stricmp(nullptr, "a"), _NLSCMPERROR);
  EXPECT_EQ(_wcsicmp(u"a", nullptr), _NLSCMPERROR);
}

TEST(crt_strings, bounded_copies_fit_or_leave_an_empty_buffer) {
  // Room for five characters and the closing zero; the rows sit on either side of that limit.
  char dest[6];
  struct row {
    const char *name;
    // The call is stored and not made while the table is built, because the loop refills the
    // shared buffer before each row.
    std::function<errno_t()> call;
    errno_t result;
    const char *text;
  };
  // A count of 3 copies three characters and ends them. A count of 6 would need seven bytes and is
  // refused with an empty buffer, whereas _TRUNCATE keeps what fits, "abcde", and says so with
  // STRUNCATE.
  const row rows[] = {
      {"strcpy_s fits", [&] { return strcpy_s(dest, "abcde"); }, 0, "abcde"},
      {"strcpy_s too long", [&] { return strcpy_s(dest, "abcdef"); }, ERANGE, ""},
      {"strcpy_s no source", [&] { return strcpy_s(dest, sizeof dest, nullptr); }, EINVAL, ""},
      {"strncpy_s count", [&] { return strncpy_s(dest, "abcdefgh", 3); }, 0, "abc"},
      {"strncpy_s too long", [&] { return strncpy_s(dest, "abcdefgh", 6); }, ERANGE, ""},
      {"strncpy_s truncate", [&] { return strncpy_s(dest, "abcdefgh", _TRUNCATE); }, STRUNCATE, "abcde"},
      {"strncpy_s truncate fits", [&] { return strncpy_s(dest, "ab", _TRUNCATE); }, 0, "ab"},
      {"strcat_s fits",
       [&] {
         // The starting text is set inside the call, after the loop's fill. 2 + 3 characters and
         // the zero fill the 6 bytes exactly.
         strcpy_s(dest, "ab");
         return strcat_s(dest, "cde");
       },
       0, "abcde"},
      {"strcat_s too long",
       [&] {
         // 2 + 4 characters and the zero need 7 bytes, one more than there are.
         strcpy_s(dest, "ab");
         return strcat_s(dest, "cdef");
       },
       ERANGE, ""},
      {"strcat_s unterminated",
       [&] {
         // Without a zero anywhere in the buffer there is no end to append to, which is an invalid
         // argument and not a lack of room.
         memset(dest, 'x', sizeof dest);
         return strcat_s(dest, "a");
       },
       EINVAL, ""},
  };
  for (const row &r : rows) {
    // The fill holds no closing zero, so the string checked below, even an empty one, must have
    // been written by the call.
    memset(dest, '#', sizeof dest);
    EXPECT_EQ(r.call(), r.result) << r.name;
    EXPECT_STREQ(dest, r.text) << r.name;
  }
  EXPECT_EQ(strcpy_s(nullptr, 4, "a"), EINVAL);
  EXPECT_EQ(strcpy_s(dest, 0, "a"), EINVAL);
  char *copy = _strdup("Tarnwick");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "Tarnwick");
  // _strdup allocates with malloc, and the caller owns the copy.
  free(copy);
  EXPECT_EQ(_strdup(nullptr), nullptr);
}

TEST(crt_format, snprintf_terminates_only_when_there_is_room) {
  struct row {
    size_t count;
    int result;
    const char *written;  // the bytes before the guard
  };
  const row rows[] = {
      {10, 5, "ab:12"}, {6, 5, "ab:12"}, {5, 5, "ab:12"},  // exactly full: no terminator
      {3, -1, "ab:"},   {0, -1, ""},
  };
  for (const row &r : rows) {
    // Larger than any count in the table, so the byte after the written text can be inspected in
    // every row.
    char buffer[16];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(_snprintf(buffer, r.count, "%s:%d", "ab", 12), r.result) << r.count;
    size_t n = strlen(r.written);
    EXPECT_EQ(std::string(buffer, n), r.written) << r.count;
    // The text "ab:12" has 5 characters: with a count of 6 a zero follows, with 5 the guard byte
    // is untouched although the result is still 5. With 3 the text is cut, the result is -1 and
    // again no zero is added.
    EXPECT_EQ(buffer[n], n < r.count ? '\0' : '#') << r.count;
  }
}

TEST(crt_format, sprintf_s_refuses_what_does_not_fit) {
  char buffer[8];
  EXPECT_EQ(sprintf_s(buffer, "%s\\%d", "W", 42), 4);
  EXPECT_STREQ(buffer, "W\\42");
  // Seven digits and the zero fill the 8 bytes exactly. The eight digits tried next need 9, so the
  // call fails and empties the buffer instead of cutting the text.
  EXPECT_EQ(sprintf_s(buffer, sizeof buffer, "%07d", 1), 7);
  EXPECT_STREQ(buffer, "0000001");
  EXPECT_EQ(sprintf_s(buffer, "%08d", 1), -1);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(sprintf_s(nullptr, 8, "x"), -1);
  EXPECT_EQ(sprintf_s(buffer, 0, "x"), -1);
}

TEST(crt_args, argc_and_argv_are_the_process_arguments) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int count = 0;
  // In this file each argument ends with a zero byte, so the number of zeros is the number of
  // arguments, empty ones included.
  for (char c : all) count += c == '\0';
  ASSERT_EQ(__argc, count);
  ASSERT_NE(__argv, nullptr);
  EXPECT_EQ(std::string(__argv[0]), all.substr(0, all.find('\0')));
  EXPECT_NE(std::string(__argv[0]).find("compat_unit_tests"), std::string::npos);
}

}  // namespace
