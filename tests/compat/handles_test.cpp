// The handle table: values, closing and bad handles.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>

namespace {

// Exercises the handle table through events and mutexes: which values it hands out, and how calls
// fail on handles that are closed, unknown or of another kind. Each refused call must report
// failure through its own return value and also set ERROR_INVALID_HANDLE.
TEST(handles, values_are_small_distinct_and_never_reused_at_once) {
  std::set<HANDLE> seen;
  for (int i = 0; i < 50; ++i) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_NE(event, INVALID_HANDLE_VALUE);
    EXPECT_LT(reinterpret_cast<uintptr_t>(event), uintptr_t{1} << 32);
    // Each event is closed before the next is created, so a table that refilled the freed slot at
    // once would fail on the second round.
    EXPECT_TRUE(seen.insert(event).second) << "handle value handed out twice";
    ASSERT_TRUE(CloseHandle(event));
  }
}

TEST(handles, closing_unknown_or_closed_handles_fails) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(event));
  for (HANDLE bad : {event, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x7777)}) {
    // Clears the code left by the previous round, so each bad handle has to set the error itself.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
}

TEST(handles, closed_handle_no_longer_reaches_its_object) {
  // Manual reset and initially signalled: the first wait succeeds without consuming the signal, so
  // the later failure can only come from closing.
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(CloseHandle(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(handles, calls_on_handles_of_the_wrong_kind_fail) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  EXPECT_FALSE(ReleaseMutex(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  DWORD size = 0;
  EXPECT_FALSE(ReadFile(event, &size, sizeof size, &size, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FindClose(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The refused calls, FindClose included, must have left both handles open.
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_TRUE(CloseHandle(mutex));
}

}  // namespace
