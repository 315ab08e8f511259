// A named section between two processes under one machine root: one block of memory for both,
// gone once no process holds it, whether the holders closed it or died.
#include <gtest/gtest.h>
#include <windows.h>
#include <compat/compat.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "child_process.h"
#include "wait_for_file.h"

namespace {

using test_support::wait_for_file;

// The narrow spelling of the name. The produce role opens the same block through the wide call, so
// its literal must stay equal to this one.
constexpr const char *block_name = "Local\\VelkVirtualCamShared";
// 64 + 24883200 = 24883264 bytes. The tests mark the first and the last byte, so a block that is
// cut short would be noticed.
constexpr DWORD block_size = 64 + 3840 * 2160 * 3;

// Empty files in the machine root are the signals between parent and child: "produced" from the
// child, "go" from the parent.
std::string root_file(const std::string &name) { return std::string(compat_root()) + "/" + name; }

}  // namespace

// Creates the block, writes a mark at both ends, says so, and holds it until "go" (or forever).
CHILD_ROLE(produce) {
  HANDLE section =
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, block_size, u"Local\\VelkVirtualCamShared");
  if (!section) return 2;
  // Read at once, before the mapping call can change the last error. The 10 becomes the exit code
  // and tells the parent that the block was already there.
  int existed = GetLastError() == ERROR_ALREADY_EXISTS ? 10 : 0;
  auto *block = static_cast<char *>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, block_size));
  if (!block) return 3;
  memcpy(block, "KLEV", 4);
  block[block_size - 1] = 'z';
  // Opening the stream creates the file. It comes after both marks, so a parent that sees the file
  // also finds the marks written.
  std::ofstream(root_file("produced"));
  if (args.empty() || args[0] != "forever")
    wait_for_file(root_file("go"));
  else
    Sleep(20000);
  UnmapViewOfFile(block);
  CloseHandle(section);
  return existed;
}

// Opens the block read-only; exit code 0 when it holds what the parent wrote.
CHILD_ROLE(consume) {
  HANDLE section = OpenFileMappingA(FILE_MAP_READ, FALSE, block_name);
  if (!section) return 2;
  auto *block = static_cast<const char *>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, block_size));
  if (!block) return 3;
  // Exit codes tell the failures apart: 2 for no section, 3 for no view, 4 for wrong contents.
  int result = memcmp(block, "from parent", 11) == 0 && block[block_size - 1] == 'p' ? 0 : 4;
  UnmapViewOfFile(block);
  CloseHandle(section);
  return result;
}

namespace {

TEST(file_mapping_across_processes, reader_sees_the_writers_block) {
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, block_size, block_name);
  ASSERT_NE(section, nullptr);
  auto *block = static_cast<char *>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, block_size));
  ASSERT_NE(block, nullptr);
  memcpy(block, "from parent", 11);
  block[block_size - 1] = 'p';
  // The parent holds its view and handle while the child runs, since the block exists only as long
  // as someone holds it.
  EXPECT_EQ(test_support::run_child("consume"), 0);
  UnmapViewOfFile(block);
  CloseHandle(section);
  // 2 is the child's code for a section that cannot be opened.
  EXPECT_EQ(test_support::run_child("consume"), 2) << "gone after the last close";
}

TEST(file_mapping_across_processes, second_creator_gets_the_existing_block_until_the_last_holder_closes) {
  // Starts the child without waiting for its end, so both processes hold the block at once.
  pid_t child = test_support::spawn_child("produce");
  // Without this wait the parent might create the block first, and the child would then exit with
  // 10.
  ASSERT_TRUE(wait_for_file(root_file("produced")));
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, block_size, block_name);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  auto *block = static_cast<const char *>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, block_size));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(memcmp(block, "KLEV", 4), 0);
  EXPECT_EQ(block[block_size - 1], 'z');
  // The parent lets go first, so what is opened next can exist only through the child.
  UnmapViewOfFile(block);
  CloseHandle(section);

  // The child still holds it: it can be opened.
  HANDLE opened = OpenFileMappingA(FILE_MAP_READ, FALSE, block_name);
  ASSERT_NE(opened, nullptr);
  CloseHandle(opened);
  std::ofstream(root_file("go"));
  // Waiting for the exit also makes sure that the child has closed its handle before the next
  // check.
  EXPECT_EQ(test_support::wait_child(child), 0) << "the child created it";
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, block_name), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(file_mapping_across_processes, block_is_gone_when_its_only_holder_dies) {
  pid_t child = test_support::spawn_child("produce", {"forever"});
  ASSERT_TRUE(wait_for_file(root_file("produced")));
  HANDLE opened = OpenFileMappingA(FILE_MAP_READ, FALSE, block_name);
  ASSERT_NE(opened, nullptr);
  CloseHandle(opened);
  // SIGKILL cannot be caught, so the child never reaches its UnmapViewOfFile and CloseHandle.
  kill(child, SIGKILL);
  // A child ended by a signal reports 128 plus the signal's number, here 137.
  EXPECT_EQ(test_support::wait_child(child), 128 + SIGKILL);
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, block_name), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Made anew by the next creator, empty.
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, block_size, block_name);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  auto *block = static_cast<const char *>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, block_size));
  ASSERT_NE(block, nullptr);
  // The dead child had left 'K' here and 'z' at the other end. Zeros prove that this is new
  // memory.
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[block_size - 1], 0);
  UnmapViewOfFile(block);
  CloseHandle(section);
}

}  // namespace
