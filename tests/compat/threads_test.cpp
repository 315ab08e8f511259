// Threads: CreateThread, the C runtime's starters, exit codes and waits on thread handles.
#include <gtest/gtest.h>
#include <process.h>
#include <windows.h>

#include <atomic>

namespace {

// Lives on the test's stack while the thread uses it, so the test must wait for the thread's end
// before it returns.
struct report_s {
  DWORD seen = 0;
  HANDLE finish = nullptr;  // the thread ends once this is set
};

// The wait is bounded, so the thread ends after five seconds even if the event is never set. The
// exit code needs more than 16 bits, which would show a value cut short on its way.
DWORD WINAPI report_id(LPVOID parameter) {
  auto *report = static_cast<report_s *>(parameter);
  report->seen = GetCurrentThreadId();
  WaitForSingleObject(report->finish, 5000);
  return 1234567u;
}

TEST(threads, create_thread_gives_id_handle_and_exit_code) {
  report_s report;
  report.finish = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, report_id, &report, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  // The thread is held back by the finish event, which is still unset here, so it has no exit code
  // of its own yet.
  EXPECT_EQ(code, STILL_ACTIVE);
  SetEvent(report.finish);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  CloseHandle(report.finish);
  // Read after the wait has seen the thread end, so the plain field is no longer being written.
  DWORD seen = report.seen;
  EXPECT_EQ(seen, id);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 1234567u);
  // An ended thread stays signalled.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_FALSE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(threads, wait_on_a_running_thread_times_out) {
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The thread returns the result of its own wait, so its exit code also tells how that wait
  // ended.
  HANDLE thread = CreateThread(
      nullptr, 0, [](LPVOID event) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(event), INFINITE); },
      release, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 30), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  // WAIT_OBJECT_0 is 0, so starting from 99 shows that the exit code was really written.
  DWORD code = 99;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, WAIT_OBJECT_0);
  CloseHandle(thread);
  CloseHandle(release);
}

unsigned __stdcall ends_early(void *) {
  // Ends the thread from inside the call, so the exit code is 77 and not the value of the return
  // below.
  _endthreadex(77);
  return 1;  // not reached
}

TEST(threads, begin_thread_ex_ends_with_the_code_given_to_end_thread_ex) {
  unsigned id = 0;
  auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ends_early, nullptr, 0, &id));
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(id, 0u);
  ASSERT_EQ(WaitForSingleObject(handle, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(handle, &code));
  EXPECT_EQ(code, 77u);
  CloseHandle(handle);
}

TEST(threads, begin_thread_runs_with_the_given_stack_and_closes_its_own_handle) {
  // Static, because the thread function must be a lambda without captures to convert to a plain
  // function pointer. It is reset by hand in case the test runs more than once.
  static std::atomic<int> ran{0};
  ran = 0;
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  uintptr_t result = _beginthread(
      [](void *event) {
        // The watchdog of the burning side asks for 64 KiB; it must still be usable.
        volatile char scratch[48 * 1024];
        // The array takes 48 of the 64 KiB asked for (0x10000 bytes). Being volatile, its write
        // and read cannot be optimised away.
        scratch[0] = 1;
        ran = scratch[0];
        SetEvent(static_cast<HANDLE>(event));
      },
      0x10000, done);
  ASSERT_NE(result, static_cast<uintptr_t>(-1));
  ASSERT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(ran.load(), 1);
  // The thread's own handle goes away when it ends.
  auto handle = reinterpret_cast<HANDLE>(result);
  DWORD code = 0;
  // The event is set while the thread is still running, so its handle can stay valid a little
  // longer. This polls up to 500 times, 2 ms apart, until the handle is refused.
  for (int i = 0; i < 500 && GetExitCodeThread(handle, &code); ++i) Sleep(2);
  EXPECT_FALSE(GetExitCodeThread(handle, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(done);
}

TEST(threads, bad_starts_fail) {
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The two starters report failure differently: _beginthread with -1, _beginthreadex with 0.
  EXPECT_EQ(_beginthread(nullptr, 0, nullptr), static_cast<uintptr_t>(-1));
  EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
}

}  // namespace
