// A named mutex between two processes under one machine root: one object for both, and an
// owner that ends without releasing it leaves it abandoned to the next waiter.
#include <gtest/gtest.h>
#include <windows.h>
#include <compat/compat.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "child_process.h"
#include "wait_for_file.h"

namespace {

using test_support::wait_for_file;

constexpr const char *guard_name = "81535068";

std::string root_file(const std::string &name) { return std::string(compat_root()) + "/" + name; }

}  // namespace

// Exit code 1 when the mutex already existed, 0 when this process created it.
CHILD_ROLE(create_guard) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, guard_name);
  if (!mutex) return 2;
  return GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
}

// Takes the mutex, says so, waits for "go", then ends as args[0] says: "release", "return"
// (still owning) or "kill" (killed while owning).
CHILD_ROLE(own_guard) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, guard_name);
  if (WaitForSingleObject(mutex, 10000) != WAIT_OBJECT_0) return 3;
  std::ofstream(root_file("owned"));
  if (!wait_for_file(root_file("go"))) return 4;
  if (args.at(0) == "release") ReleaseMutex(mutex);
  if (args.at(0) == "kill") raise(SIGKILL);
  return 0;
}

namespace {

TEST(named_mutex_across_processes, second_creator_sees_it_while_any_process_holds_it) {
  EXPECT_EQ(test_support::run_child("create_guard"), 0) << "nobody holds it yet";
  HANDLE mutex = CreateMutexA(nullptr, FALSE, guard_name);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "the child's mutex ended with the child";
  EXPECT_EQ(test_support::run_child("create_guard"), 1);
  EXPECT_EQ(test_support::run_child("create_guard"), 1);
  ASSERT_TRUE(CloseHandle(mutex));
  EXPECT_EQ(test_support::run_child("create_guard"), 0);
}

struct owner_end {
  const char *how;
  DWORD wait_result;
  int child_status;
};

void PrintTo(const owner_end &c, std::ostream *out) { *out << c.how; }

class mutex_owner_ends : public testing::TestWithParam<owner_end> {};

TEST_P(mutex_owner_ends, next_waiter_gets_it_released_or_abandoned) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, guard_name);
  ASSERT_NE(mutex, nullptr);
  pid_t child = test_support::spawn_child("own_guard", {GetParam().how});
  ASSERT_TRUE(wait_for_file(root_file("owned")));
  EXPECT_EQ(WaitForSingleObject(mutex, 50), static_cast<DWORD>(WAIT_TIMEOUT)) << "owned by the other process";
  std::ofstream(root_file("go"));
  EXPECT_EQ(WaitForSingleObject(mutex, 10000), GetParam().wait_result);
  EXPECT_EQ(test_support::wait_child(child), GetParam().child_status);
  // Now ours, once, and free again after one release.
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

INSTANTIATE_TEST_SUITE_P(processes, mutex_owner_ends,
                         testing::Values(owner_end{"release", WAIT_OBJECT_0, 0}, owner_end{"return", WAIT_ABANDONED, 0},
                                         owner_end{"kill", WAIT_ABANDONED, 128 + SIGKILL}),
                         [](const testing::TestParamInfo<owner_end> &info) { return std::string(info.param.how); });

}  // namespace
