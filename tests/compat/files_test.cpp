// Files through the platform calls: creation dispositions, sharing, reading and writing, the
// file pointer, whole-file and folder calls, listings, and device paths.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>
#include <compat/compat.h>
#include <compat/device_files.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A platform path ("Z:\...") under this test's machine root.
std::string in_root(const std::string &name) { return compat::platform_path(compat_root()) + "\\" + name; }

// The helpers below use this to reach files through the host's own streams and stat(), so results
// are checked without the calls under test.
std::string host(const std::string &platform) { return compat::host_path(platform); }

// Replaces whatever the file held. The temporary stream is closed at the end of the statement, so
// no handle of the test's own is open when the platform calls follow.
void put(const std::string &platform, const std::string &bytes) {
  std::ofstream(host(platform), std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so a test that must tell empty from
// missing uses exists().
std::string get(const std::string &platform) {
  std::ifstream in(host(platform), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string &platform) {
  struct stat st {};
  return stat(host(platform).c_str(), &st) == 0;
}

// One call of CreateFileA on one path: the state before it, whether it opens, and the state after
// it.
struct disposition_case {
  const char *name;
  DWORD disposition;
  bool file_there;
  bool opens;
  DWORD error;           // last error after the call
  const char *contents;  // the file's bytes afterwards ("-" when there is none)
};

// Lets the test framework print a case by its name instead of its raw bytes. It is found by
// argument type, so it has to stay in the namespace of the struct.
void PrintTo(const disposition_case &c, std::ostream *out) { *out << c.name; }

class create_file_disposition : public testing::TestWithParam<disposition_case> {};

TEST_P(create_file_disposition, opens_creates_or_refuses_as_the_platform_does) {
  const disposition_case &c = GetParam();
  std::string path = in_root("file.bin");
  // Cases without this step count on file.bin being absent when the test starts.
  if (c.file_there) put(path, "old");
  // A value that no case expects, so rows with ERROR_SUCCESS prove that the call resets the error.
  SetLastError(12345);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(GetLastError(), c.error);
  if (c.opens) {
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Closed before the contents are read, so that they are judged after the handle is gone.
    EXPECT_TRUE(CloseHandle(file));
  } else {
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
  }
  // "-" means that no file may exist, while an empty string means a file of zero bytes.
  if (std::string(c.contents) == "-") {
    EXPECT_FALSE(exists(path));
  } else {
    EXPECT_EQ(get(path), c.contents);
  }
}

// Both "always" dispositions succeed on an existing file and still report ERROR_ALREADY_EXISTS.
// What differs is the contents: CREATE_ALWAYS leaves "", OPEN_ALWAYS keeps "old". The value 9 is
// none of the five dispositions and must be refused before the file is touched.
INSTANTIATE_TEST_SUITE_P(
    files, create_file_disposition,
    testing::Values(disposition_case{"create_new_absent", CREATE_NEW, false, true, ERROR_SUCCESS, ""},
                    disposition_case{"create_new_present", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
                    disposition_case{"create_always_absent", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
                    disposition_case{"create_always_present", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
                    disposition_case{"open_existing_absent", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "-"},
                    disposition_case{"open_existing_present", OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
                    disposition_case{"open_always_absent", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
                    disposition_case{"open_always_present", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
                    disposition_case{"truncate_existing_absent", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND,
                                     "-"},
                    disposition_case{"truncate_existing_present", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
                    disposition_case{"bad_disposition", 9, true, false, ERROR_INVALID_PARAMETER, "old"}),
    [](const testing::TestParamInfo<disposition_case> &info) { return std::string(info.param.name); });

TEST(files, missing_folder_and_folders_as_files_fail) {
  SetLastError(0);
  // A missing folder on the way gives "path not found". "File not found" is kept for a missing
  // last part.
  EXPECT_EQ(CreateFileA(in_root("no\\such\\file").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // CREATE_ALWAYS makes the file but never the folders above it.
  EXPECT_EQ(CreateFileA(in_root("no\\file").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // The path is the machine root itself, which exists but is a folder.
  EXPECT_EQ(
      CreateFileA(compat::platform_path(compat_root()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
      INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(files, wide_names_reach_the_same_file) {
  std::string path = in_root("wide-\xE6\x96\x87.txt");
  // Build the UTF-16 form from the UTF-8 name the test also writes.
  std::u16string name;
  // The step depends on the character, so each branch moves `i` itself.
  for (size_t i = 0; i < path.size();) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 0x80) {
      name += static_cast<char16_t>(c);
      ++i;
    } else {  // three-byte sequence in this test
      // Joins 4 + 6 + 6 bits. For E6 96 87 that is 0x6000 | 0x580 | 0x07 = 0x6587. Every byte from
      // 0x80 up is taken as the start of three, so the path, including the machine root, may hold
      // no two-byte or four-byte characters.
      name += static_cast<char16_t>(((c & 0x0F) << 12) | ((path[i + 1] & 0x3F) << 6) | (path[i + 2] & 0x3F));
      i += 3;
    }
  }
  HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(name.c_str()), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
  EXPECT_EQ(written, 3u);
  CloseHandle(file);
  // Written under the wide name and read under the UTF-8 one, so both must lead to the same host
  // file.
  EXPECT_EQ(get(path), "abc");
  EXPECT_NE(GetFileAttributesW(reinterpret_cast<LPCWSTR>(name.c_str())), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(DeleteFileW(reinterpret_cast<LPCWSTR>(name.c_str())));
  EXPECT_FALSE(exists(path));
}

TEST(files, read_write_seek_and_size) {
  std::string path = in_root("data.bin");
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file, "0123456789", 10, &done, nullptr));
  EXPECT_EQ(done, 10u);
  // Starts at 7 to show that the call writes the high half even when it is 0.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(file, &high), 10u);
  EXPECT_EQ(high, 0u);
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, 10);

  // 4 bytes before the end of 10 is position 6.
  EXPECT_EQ(SetFilePointer(file, -4, nullptr, FILE_END), 6u);
  char buffer[16] = {};
  // Asks for 16 bytes where 4 are left. A short read counts as success, and `done` holds the real
  // count.
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "6789");
  // At the end a read succeeds with nothing.
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(done, 0u);

  LARGE_INTEGER move{}, now{};
  move.QuadPart = 2;
  ASSERT_TRUE(SetFilePointerEx(file, move, &now, FILE_BEGIN));
  EXPECT_EQ(now.QuadPart, 2);
  // Counted from the current position, so 2 + 3 = 5.
  move.QuadPart = 3;
  ASSERT_TRUE(SetFilePointerEx(file, move, &now, FILE_CURRENT));
  EXPECT_EQ(now.QuadPart, 5);
  // Overwrites bytes 5 and 6 in place and leaves the pointer at 7.
  ASSERT_TRUE(WriteFile(file, "xy", 2, &done, nullptr));
  EXPECT_TRUE(FlushFileBuffers(file));

  // Before the start is refused and leaves the pointer where it was.
  SetLastError(0);
  // 7 - 100 lies before the start of the file.
  EXPECT_EQ(SetFilePointer(file, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), 131u);
  LONG far_high = 1;  // 4 GiB + 16: the 64-bit form through the high word
  // The high half goes in and comes back through far_high. Moving past the end does not make the
  // file longer, as the contents at the end of the test show.
  EXPECT_EQ(SetFilePointer(file, 16, &far_high, FILE_BEGIN), 16u);
  EXPECT_EQ(far_high, 1);
  // The refused move before left 131, so this proves that a good move clears the error. Callers
  // need that, because the low half of a valid position can equal INVALID_SET_FILE_POINTER.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(file);
  // Ten bytes still, with "xy" in place of "56".
  EXPECT_EQ(get(path), "01234xy789");
}

TEST(files, access_is_what_the_handle_was_opened_for) {
  std::string path = in_root("ro.bin");
  put(path, "abc");
  // Both handles share reading and writing, so the two can be open together and each failure below
  // comes from a handle's own access.
  HANDLE reader =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE writer =
      CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  char buffer[4];
  EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(ReadFile(writer, buffer, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The buffer's address is used only as a non-null overlapped argument. The handle was opened
  // without overlapped mode, so the call is refused.
  EXPECT_FALSE(ReadFile(reader, buffer, 1, &done, reinterpret_cast<LPOVERLAPPED>(buffer)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(reader);
  CloseHandle(writer);
  EXPECT_EQ(get(path), "abc");
}

// Access and sharing of two opens of the same file, and whether the second one succeeds.
struct share_case {
  DWORD first_access, first_share, second_access, second_share;
  bool second_opens;
};

void PrintTo(const share_case &c, std::ostream *out) {
  *out << std::hex << c.first_access << '/' << c.first_share << " then " << c.second_access << '/' << c.second_share;
}

class share_modes : public testing::TestWithParam<share_case> {};

// Part of the generated test names, which may hold only letters, digits and underscores.
std::string access_name(DWORD access) {
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) return "read_write";
  return (access & GENERIC_WRITE) ? "write" : "read";
}

std::string share_name(DWORD share) {
  if ((share & FILE_SHARE_READ) && (share & FILE_SHARE_WRITE)) return "read_write";
  if (share & FILE_SHARE_WRITE) return "write";
  return (share & FILE_SHARE_READ) ? "read" : "none";
}

// The rule works in both directions: the first handle must share what the second wants to do, and
// the second must share what the first already does.
TEST_P(share_modes, second_open_meets_the_first_ones_sharing) {
  const share_case &c = GetParam();
  std::string path = in_root("shared.bin");
  put(path, "keep");
  HANDLE first = CreateFileA(path.c_str(), c.first_access, c.first_share, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  // CREATE_ALWAYS would empty the file, so this also shows whether sharing is checked before
  // anything is destroyed.
  HANDLE second = CreateFileA(path.c_str(), c.second_access, c.second_share, nullptr, CREATE_ALWAYS, 0, nullptr);
  // The error is checked before the handle, while it is still the one left by the open.
  if (c.second_opens) {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  }
  if (c.second_opens) {
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    CloseHandle(second);
  } else {
    EXPECT_EQ(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(get(path), "keep") << "a refused open must not empty the file";
  }
  CloseHandle(first);
  // Once the first is closed, anything opens.
  HANDLE again = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // This open shares nothing and asks for both accesses, so it would fail if either earlier handle
  // were still counted.
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

// The fourth row is the one that looks allowed: the first handle shares everything, but the second
// shares only reading while the first may write, so it is refused. In the second row it is the
// first handle that does not share writing.
INSTANTIATE_TEST_SUITE_P(
    files, share_modes,
    testing::Values(share_case{GENERIC_WRITE, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
                    share_case{GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
                    share_case{GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, true},
                    share_case{GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE,
                               FILE_SHARE_READ, false},
                    share_case{GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true}),
    [](const testing::TestParamInfo<share_case> &info) {
      // Builds names such as write_sharing_none_then_read_sharing_read_write. Names must differ,
      // so a new row needs its own combination.
      const share_case &c = info.param;
      return access_name(c.first_access) + "_sharing_" + share_name(c.first_share) + "_then_" +
             access_name(c.second_access) + "_sharing_" + share_name(c.second_share);
    });

TEST(files, delete_copy_and_move) {
  std::string a = in_root("a.txt"), b = in_root("b.txt"), c = in_root("c.txt");
  put(a, "alpha");
  // TRUE means fail if the target exists.
  ASSERT_TRUE(CopyFileA(a.c_str(), b.c_str(), TRUE));
  EXPECT_EQ(get(b), "alpha");
  // Changed so that the copy refused next would be visible in `b` if it went through.
  put(a, "beta");
  EXPECT_FALSE(CopyFileA(a.c_str(), b.c_str(), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  ASSERT_TRUE(CopyFileA(a.c_str(), b.c_str(), FALSE));
  EXPECT_EQ(get(b), "beta");

  // The target exists and no replace flag is given. Moving reports ERROR_ALREADY_EXISTS where
  // copying reports ERROR_FILE_EXISTS.
  EXPECT_FALSE(MoveFileExA(a.c_str(), b.c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // The same move works when the target name is free, and this puts "beta" in `c` for the
  // replacing move.
  ASSERT_TRUE(MoveFileExA(b.c_str(), c.c_str(), 0));
  EXPECT_FALSE(exists(b));
  put(a, "gamma");
  ASSERT_TRUE(MoveFileExA(a.c_str(), c.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(get(c), "gamma");

  // A file open without delete sharing cannot be deleted.
  HANDLE open_file = CreateFileA(c.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // The open handle shares reading only.
  EXPECT_FALSE(DeleteFileA(c.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // Closing the handle is all it takes for the same deletion to succeed on the next line.
  CloseHandle(open_file);
  EXPECT_TRUE(DeleteFileA(c.c_str()));
  EXPECT_FALSE(DeleteFileA(c.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The source `a` is gone since it was moved over `c`.
  EXPECT_FALSE(CopyFileA(a.c_str(), b.c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(files, folders_and_attributes) {
  std::string folder = in_root("sub"), inner = in_root("sub\\inner.txt");
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(folder.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Only the last folder of a path is made, so a missing parent is an error.
  EXPECT_FALSE(CreateDirectoryA(in_root("x\\y").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // Masked because other attribute bits may be set too.
  EXPECT_EQ(GetFileAttributesA(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  put(inner, "x");
  DWORD attributes = GetFileAttributesA(inner.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(GetFileAttributesA(in_root("sub\\none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Folders have a removal call of their own. The file call refuses them.
  EXPECT_FALSE(DeleteFileA(folder.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(RemoveDirectoryA(folder.c_str()));
  EXPECT_EQ(GetLastError(), 145u);  // not empty
  // The folder can be removed only after its last entry is gone.
  ASSERT_TRUE(DeleteFileA(inner.c_str()));
  EXPECT_TRUE(RemoveDirectoryA(folder.c_str()));
  EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(files, find_lists_matching_names_in_order) {
  ASSERT_TRUE(CreateDirectoryA(in_root("list").c_str(), nullptr));
  // Created out of order and with mixed letter case, which the listing below has to cope with.
  // Each file holds 5 bytes.
  for (const char *name : {"b.LOG", "a.log", "c.txt", "noext"}) put(in_root(std::string("list\\") + name), "12345");
  ASSERT_TRUE(CreateDirectoryA(in_root("list\\d.log").c_str(), nullptr));

  // Collects every name a pattern gives. A failed first call returns an empty list, and there is
  // no handle to close then.
  auto names = [](const std::string &pattern) {
    std::vector<std::string> out;
    WIN32_FIND_DATAA data{};
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return out;
    do {
      out.push_back(data.cFileName);
      if (out.back() == "a.log") {
        // The size comes with the listing itself and matches the 5 bytes written.
        EXPECT_EQ(data.nFileSizeLow, 5u);
      }
      if (out.back() == "d.log") {
        EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
      }
    } while (FindNextFileA(find, &data));
    // Checked before FindClose(), which may change the last error. It shows that the loop stopped
    // at the end of the list and not because of a failure.
    EXPECT_EQ(GetLastError(), 18u);  // no more files
    EXPECT_TRUE(FindClose(find));
    return out;
  };
  // Matching ignores letter case, so b.LOG is included, and folders are listed along with files.
  EXPECT_EQ(names(in_root("list\\*.log")), (std::vector<std::string>{"a.log", "b.LOG", "d.log"}));
  EXPECT_EQ(names(in_root("list\\?.txt")), (std::vector<std::string>{"c.txt"}));
  // "*.*" also takes names without a dot. The 4 files, the folder, "." and ".." make 7.
  EXPECT_EQ(names(in_root("list\\*.*")).size(), 7u);  // "." and ".." as well, as the platform lists them

  WIN32_FIND_DATAA data{};
  // Nothing matches in a folder that exists. The missing folder below gives the other error.
  EXPECT_EQ(FindFirstFileA(in_root("list\\*.none").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileA(in_root("missing\\*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

// A device that echoes writes back and answers one control code with its input reversed.
class echo_device : public compat::device_file {
 public:
  bool write(const void *buffer, DWORD size, DWORD *done) override {
    // Each write replaces what was stored before.
    stored_.assign(static_cast<const char *>(buffer), size);
    *done = size;
    return true;
  }
  // Copies at most what is stored and keeps it, so a second read gives the same bytes again.
  bool read(void *buffer, DWORD size, DWORD *done) override {
    *done = static_cast<DWORD>(std::min<size_t>(size, stored_.size()));
    memcpy(buffer, stored_.data(), *done);
    return true;
  }
  // The device sets the last error itself, and the tests expect to see it unchanged after
  // DeviceIoControl. The code is checked before the sizes, so an unknown code is reported whatever
  // the buffers are.
  bool ioctl(DWORD code, const void *in, DWORD in_size, void *out, DWORD out_size, DWORD *returned) override {
    if (code != CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS)) {
      SetLastError(ERROR_INVALID_FUNCTION);
      return false;
    }
    // The answer is as long as the input, so it must fit before a byte is written.
    if (out_size < in_size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return false;
    }
    auto *bytes = static_cast<const char *>(in);
    // With 3 bytes out[0] takes in[2], so "abc" becomes "cba".
    for (DWORD i = 0; i < in_size; ++i) static_cast<char *>(out)[i] = bytes[in_size - 1 - i];
    *returned = in_size;
    return true;
  }

 private:
  std::string stored_;
};

// Serves every path that starts with the given prefix through a callback, and notes in opened_
// what the callback was asked for.
class device_paths : public testing::Test {
 protected:
  void SetUp() override {
    // The callback holds a pointer to this fixture, so the registration must not outlive the test.
    // TearDown ends it.
    id_ = compat::register_device_namespace(
        "\\\\?\\usb#vid_1234",
        [this](const std::string &path, DWORD, DWORD, DWORD &error) -> std::unique_ptr<compat::device_file> {
          // Noted before the decision, so refused paths are listed as well.
          opened_.push_back(path);
          if (path.find("absent") != std::string::npos) {
            // A null device means refusal, and this value becomes the last error of CreateFileA.
            error = ERROR_ACCESS_DENIED;
            return nullptr;
          }
          return std::make_unique<echo_device>();
        });
  }
  void TearDown() override { compat::unregister_device_namespace(id_); }
  int id_ = 0;
  std::vector<std::string> opened_;
};

TEST_F(device_paths, served_paths_read_write_and_answer_control_codes) {
  // Upper-case USB#VID against a lower-case registration: the prefix is compared without regard to
  // letter case.
  const char *path = "\\\\?\\USB#VID_1234&PID_0001#5&abc#{d21b9083-2a1b-4e22-bf72-af1400e962fa}";
  HANDLE device = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // The callback gets the path as the caller spelled it, with its letter case kept.
  ASSERT_EQ(opened_, std::vector<std::string>{path});
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(device, "ping", 4, &done, nullptr));
  char buffer[8] = {};
  // 4 bytes are stored and 8 are asked for, so the read ends short and `done` is 4.
  ASSERT_TRUE(ReadFile(device, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "ping");

  char out[8] = {};
  DWORD returned = 0;
  // The cast is needed because the parameter is not const. The device only reads the input.
  ASSERT_TRUE(DeviceIoControl(device, CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS),
                              const_cast<char *>("abc"), 3, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(std::string(out, returned), "cba");
  EXPECT_FALSE(DeviceIoControl(device, CTL_CODE(FILE_DEVICE_UNKNOWN, 0x802, METHOD_BUFFERED, FILE_ANY_ACCESS), nullptr,
                               0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  // Room for 1 byte where the answer has 3.
  EXPECT_FALSE(DeviceIoControl(device, CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS),
                               const_cast<char *>("abc"), 3, out, 1, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(CloseHandle(device));
  // After closing, the handle is checked first, so the error is about the handle and not about the
  // control code.
  EXPECT_FALSE(DeviceIoControl(device, 0, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(device_paths, unserved_or_refused_paths_fail) {
  // A device path under no registered prefix, a USB path with another prefix, and one that is
  // served but refused by the callback with its own error.
  struct {
    const char *path;
    DWORD error;
  } cases[] = {{"\\\\.\\E:", ERROR_FILE_NOT_FOUND},
               {"\\\\?\\usb#vid_9999&pid_0001", ERROR_FILE_NOT_FOUND},
               {"\\\\?\\usb#vid_1234&absent", ERROR_ACCESS_DENIED}};
  for (const auto &c : cases) {
    SetLastError(0);
    EXPECT_EQ(CreateFileA(c.path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  // The same path family is no longer served from here on. TearDown will call this again with the
  // same id.
  compat::unregister_device_namespace(id_);
  EXPECT_EQ(CreateFileA("\\\\?\\usb#vid_1234&pid_1", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(device_paths, the_longest_serving_prefix_wins) {
  std::vector<std::string> narrower;
  // Lies inside the fixture's prefix, so paths with PID_0002 match both registrations.
  int id = compat::register_device_namespace(
      "\\\\?\\USB#VID_1234&PID_0002",
      [&](const std::string &path, DWORD, DWORD, DWORD &error) -> std::unique_ptr<compat::device_file> {
        narrower.push_back(path);
        // An error of its own, so the test can tell which callback answered.
        error = ERROR_NOT_READY;
        return nullptr;
      });
  // Forward slashes and lower case still match the prefix.
  EXPECT_EQ(CreateFileA("//?/usb#vid_1234&pid_0002#x", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  HANDLE other = CreateFileA("\\\\?\\usb#vid_1234&pid_0003#x", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(other, INVALID_HANDLE_VALUE);
  CloseHandle(other);
  // The path arrives with its forward slashes, so the normal form is used only for comparing.
  EXPECT_EQ(narrower, std::vector<std::string>{"//?/usb#vid_1234&pid_0002#x"});
  // The refused path is not listed here, which shows that a refusal is final and the shorter
  // prefix is not tried next.
  EXPECT_EQ(opened_, std::vector<std::string>{"\\\\?\\usb#vid_1234&pid_0003#x"});
  // Ended by hand because the callback refers to `narrower`, which is gone when the test returns.
  compat::unregister_device_namespace(id);
}

TEST(files, file_namespace_prefix_names_the_file_and_plain_files_answer_no_control_codes) {
  std::string path = in_root("plain.bin");
  put(path, "x");
  HANDLE file = CreateFileA(("\\\\?\\" + path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD returned = 0;
  EXPECT_FALSE(DeviceIoControl(file, 0x222000, nullptr, 0, nullptr, 0, &returned, nullptr));
  // The handle is valid, so the error is about the function. It is the same one echo_device gives
  // for an unknown code.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  CloseHandle(file);
}

}  // namespace
