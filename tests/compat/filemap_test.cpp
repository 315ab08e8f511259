// Sections within one process: creation, sharing by name, access of views and lifetime.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// 24883264 bytes in all. Checks on the last byte prove that the whole length is mapped.
constexpr DWORD block_size = 64 + 3840 * 2160 * 3;  // the virtual camera's frame block

TEST(file_mapping, named_section_is_shared_by_every_handle) {
  HANDLE writer =
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, block_size, u"Local\\VelkVirtualCamShared");
  ASSERT_NE(writer, nullptr);
  // Creation returns a handle whether the section is new or not. Only the last error tells the two
  // apart, so it is read right after the call.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  auto *block = static_cast<unsigned char *>(MapViewOfFile(writer, FILE_MAP_ALL_ACCESS, 0, 0, block_size));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[block_size - 1], 0) << "a new section is zeroed";
  memcpy(block, "VELK", 4);
  block[block_size - 1] = 0x5A;

  // The same size again, so the only thing that differs from the first call is that the name is
  // taken.
  HANDLE again =
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, block_size, u"Local\\VelkVirtualCamShared");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

  HANDLE reader = OpenFileMappingA(FILE_MAP_READ, FALSE, "Local\\VelkVirtualCamShared");
  ASSERT_NE(reader, nullptr);
  auto *seen = static_cast<const unsigned char *>(MapViewOfFile(reader, FILE_MAP_READ, 0, 0, block_size));
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(memcmp(seen, "VELK", 4), 0);
  EXPECT_EQ(seen[block_size - 1], 0x5A);
  // Written after `seen` was mapped, so a view holding a copy made at mapping time would fail the
  // next check.
  block[10] = 42;
  EXPECT_EQ(seen[10], 42) << "views of one section share their pages";

  EXPECT_TRUE(UnmapViewOfFile(seen));
  EXPECT_TRUE(UnmapViewOfFile(block));
  // Three handles were made for the one section, and each has to be closed.
  for (HANDLE h : {writer, again, reader}) EXPECT_TRUE(CloseHandle(h));
}

TEST(file_mapping, read_only_handle_gives_only_read_only_views) {
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "ro-test");
  HANDLE reader = OpenFileMappingA(FILE_MAP_READ, FALSE, "ro-test");
  ASSERT_NE(reader, nullptr);
  // A length of 0 asks for everything from the offset to the end. The section itself is writable,
  // so the refusal comes from the rights of this handle.
  EXPECT_EQ(MapViewOfFile(reader, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // All access includes writing, so it is refused as well.
  EXPECT_EQ(MapViewOfFile(reader, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
  auto *view = static_cast<char *>(MapViewOfFile(reader, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  // The view is read-only for real: a write faults.
  EXPECT_DEATH({ view[0] = 1; }, "");
  // The faulting write ran in the process that EXPECT_DEATH starts, so the view is still mapped
  // here and has to be released.
  UnmapViewOfFile(view);
  CloseHandle(reader);
  CloseHandle(section);
}

TEST(file_mapping, section_is_gone_after_its_last_handle_and_view) {
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, "Local\\short-lived");
  auto *view = static_cast<char *>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  strcpy(view, "kept");
  // Closes the only handle. From here on the section lives through `view` alone.
  ASSERT_TRUE(CloseHandle(section));
  // A view keeps the section.
  HANDLE reopened = OpenFileMappingA(FILE_MAP_READ, FALSE, "Local\\short-lived");
  ASSERT_NE(reopened, nullptr);
  auto *seen = static_cast<char *>(MapViewOfFile(reopened, FILE_MAP_READ, 0, 0, 0));
  EXPECT_STREQ(seen, "kept");
  // The second view and handle go first, so the original view is the last holder and the name
  // vanishes with it.
  UnmapViewOfFile(seen);
  CloseHandle(reopened);
  UnmapViewOfFile(view);
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "Local\\short-lived"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Made anew it starts empty.
  section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, "Local\\short-lived");
  // No "already exists" here, which shows that the old section was really destroyed and not just
  // hidden.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  view = static_cast<char *>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0));
  // The old section began with "kept", so a zero means that nothing was carried over.
  EXPECT_EQ(view[0], 0);
  UnmapViewOfFile(view);
  CloseHandle(section);
}

TEST(file_mapping, existing_section_keeps_its_size_and_larger_views_fail) {
  HANDLE small = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "sized");
  // The name is taken, so the handle refers to the 4096-byte section and the size of 1 MiB has no
  // effect.
  HANDLE large = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1 << 20, "sized");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // The caller asks for the size it thinks it got, which is more than the section holds.
  EXPECT_EQ(MapViewOfFile(large, FILE_MAP_READ, 0, 0, 1 << 20), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The same handle works when the length is left to the section, and this maps the 4096 bytes
  // that exist.
  void *whole = MapViewOfFile(large, FILE_MAP_READ, 0, 0, 0);
  EXPECT_NE(whole, nullptr);
  UnmapViewOfFile(whole);
  CloseHandle(small);
  CloseHandle(large);
}

TEST(file_mapping, size_above_four_gigabytes_uses_the_high_word) {
  // 4 GiB + 64 KiB, sparse: only the touched page is ever backed.
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 1, 65536, "big");
  ASSERT_NE(section, nullptr);
  // The offset is given in two halves: high 1 and low 0 mean 4 GiB. From there 65536 bytes reach
  // exactly to the end of the section.
  auto *tail = static_cast<char *>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 1, 0, 65536));
  ASSERT_NE(tail, nullptr);
  // The very last byte of the section, at 4 GiB + 65535.
  tail[65535] = 7;
  // This offset is a proper multiple of 64 KiB, so it fails only because no bytes are left to map.
  EXPECT_EQ(MapViewOfFile(section, FILE_MAP_READ, 1, 65536, 0), nullptr) << "offset at the end";
  EXPECT_EQ(MapViewOfFile(section, FILE_MAP_READ, 0, 100, 0), nullptr) << "offset off the granularity";
  // Belongs to the call just above it, with the offset of 100. Another call in between could
  // replace the error.
  EXPECT_EQ(GetLastError(), 1132u);
  UnmapViewOfFile(tail);
  CloseHandle(section);
}

TEST(file_mapping, bad_arguments_fail) {
  // One wrong argument per row: no size for a section without a file, a protection that is not
  // accepted, and a file handle that nothing created.
  struct {
    HANDLE file;
    DWORD protect, high, low;
    DWORD error;
  } cases[] = {{INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 0, ERROR_INVALID_PARAMETER},
               {INVALID_HANDLE_VALUE, 0x40 /* execute */, 0, 16, ERROR_INVALID_PARAMETER},
               {reinterpret_cast<HANDLE>(0x4444), PAGE_READWRITE, 0, 16, ERROR_INVALID_HANDLE}};
  for (const auto &c : cases) {
    SetLastError(0);
    // The rows can share a name because none of them may leave a section behind.
    EXPECT_EQ(CreateFileMappingA(c.file, nullptr, c.protect, c.high, c.low, "bad"), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"never-made"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(MapViewOfFile(reinterpret_cast<HANDLE>(0x4444), FILE_MAP_READ, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  int local = 0;
  // An address that is valid memory but not the start of a view.
  EXPECT_FALSE(UnmapViewOfFile(&local));
  EXPECT_EQ(GetLastError(), 487u);
  // Unnamed sections work within the process.
  HANDLE unnamed = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, nullptr);
  ASSERT_NE(unnamed, nullptr);
  auto *view = static_cast<char *>(MapViewOfFile(unnamed, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  // The last of the 16 bytes that were asked for.
  view[15] = 1;
  UnmapViewOfFile(view);
  CloseHandle(unnamed);
}

// Runs in an empty folder of its own, so that even one stray file would show.
TEST(file_mapping, an_unnamed_section_leaves_no_file_in_the_working_folder) {
  // mkdtemp() writes the final name over the X characters, so this has to be an array and not a
  // pointer to a literal.
  char folder[] = "/tmp/unnamed-section-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::filesystem::path before = std::filesystem::current_path();
  // The working folder belongs to the whole process. The old one is put back below, before this
  // one is removed.
  std::filesystem::current_path(folder);
  HANDLE unnamed = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
  // Not an ASSERT, because leaving the test here would keep the process in the temporary folder.
  EXPECT_NE(unnamed, nullptr);
  CloseHandle(unnamed);
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  std::filesystem::remove_all(folder);
}

}  // namespace
