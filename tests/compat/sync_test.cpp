// Events, mutexes and waits within one process.
#include <gtest/gtest.h>
#include <windows.h>
#include <compat/compat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "thread_asleep.h"

namespace {

using test_support::wait_until_asleep;

// These tests drive events, mutexes, waits and sleeps through the Win32 calls and check results,
// error codes and elapsed times. A wait with a zero time-out serves as a probe, but a successful
// one also takes the object: it resets an auto-reset event and adds a level of ownership to a
// mutex, so the order of the probes matters. Tests with a second thread fix the order through
// events, joins or a check that the waiter is asleep. Several tests use the same mutex name and
// depend on the earlier ones having closed all their handles.
TEST(events, auto_reset_wakes_one_wait_and_manual_reset_stays_set) {
  HANDLE automatic = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(automatic, nullptr);
  ASSERT_NE(manual, nullptr);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(SetEvent(automatic));
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  CloseHandle(automatic);
  CloseHandle(manual);
}

TEST(events, set_from_another_thread_ends_a_wait) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Taken before the setter starts, because it must identify the thread that waits and not the one
  // that sets.
  long waiter = test_support::current_thread_id();
  std::thread setter([event, waiter] {
    // Holds SetEvent back until the main thread is blocked. If the event were set earlier, the
    // wait would return at once and no wake-up would be tested.
    EXPECT_TRUE(wait_until_asleep(waiter));
    SetEvent(event);
  });
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
  // Well under the 5000 ms time-out, so the wait ended because of the event.
  EXPECT_LT(GetTickCount64() - start, 4000u);
  setter.join();
  CloseHandle(event);
}

TEST(events, named_events_are_not_offered) {
  EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "name"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST(waits, time_out_after_about_the_time_asked) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(WaitForSingleObject(event, 60), static_cast<DWORD>(WAIT_TIMEOUT));
  ULONGLONG elapsed = GetTickCount64() - start;
  EXPECT_GE(elapsed, 60u);
  EXPECT_LT(elapsed, 10000u);  // milliseconds, not seconds; room for a busy machine
  CloseHandle(event);
}

TEST(waits, any_reports_the_first_signalled_and_all_needs_every) {
  HANDLE events[3];
  for (auto &e : events) e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Set in the order 2, 1, so that a result of 1 shows the lowest index wins and not the earliest
  // signal. That wait resets only event 1, the next one finds event 2, and the third finds
  // nothing.
  SetEvent(events[2]);
  SetEvent(events[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  SetEvent(events[0]);
  SetEvent(events[1]);
  // Two of three set: a wait for all takes none of them.
  EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // Only event 2 is set here, so the success below shows that events 0 and 1 kept their signals
  // through the failed wait.
  SetEvent(events[2]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_OBJECT_0);
  // The successful wait for all has reset all three auto-reset events.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  for (auto e : events) CloseHandle(e);
}

TEST(waits, bad_arguments_fail) {
  // Signalled from the start, so a wait that overlooked the bad argument would succeed instead of
  // timing out.
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE twice[2] = {event, event};
  // The first handle is signalled, yet the call must fail: the handles are checked before any
  // result is reported.
  HANDLE with_bad[2] = {event, reinterpret_cast<HANDLE>(0x12345)};
  struct {
    DWORD count;
    const HANDLE *handles;
    BOOL all;
    DWORD error;
  } cases[] = {{0, twice, FALSE, ERROR_INVALID_PARAMETER},
               {MAXIMUM_WAIT_OBJECTS + 1, twice, FALSE, ERROR_INVALID_PARAMETER},
               {2, twice, TRUE, ERROR_INVALID_PARAMETER},
               {2, with_bad, FALSE, ERROR_INVALID_HANDLE},
               {1, nullptr, FALSE, ERROR_INVALID_PARAMETER}};
  for (const auto &c : cases) {
    // Several rows expect the same code, so a value left by the row before could hide a call that
    // sets none.
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), c.error);
  }
  CloseHandle(event);
}

TEST(mutexes, owner_may_take_again_and_must_release_as_often) {
  // Creation already gives this thread one level of ownership and the wait below adds a second.
  // Two releases bring the count from 2 to 0, and a third fails.
  HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  std::atomic<DWORD> other{0};
  // Ownership belongs to a thread, so the probe needs another one; the owner itself would succeed.
  // The join ensures that the result is stored before it is checked.
  auto try_other = [&] { std::thread([&] { other = WaitForSingleObject(mutex, 0); }).join(); };
  try_other();
  EXPECT_EQ(other.load(), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(ReleaseMutex(mutex));
  try_other();
  EXPECT_EQ(other.load(), static_cast<DWORD>(WAIT_TIMEOUT)) << "still owned once";
  ASSERT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  CloseHandle(mutex);
}

TEST(mutexes, only_the_owner_releases_and_a_waiter_gets_it_afterwards) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Signals "taken" only once it owns the mutex, then holds it until "release" is set, so the
  // checks in between run while another thread is the owner.
  std::thread owner([&] {
    WaitForSingleObject(mutex, INFINITE);
    SetEvent(taken);
    WaitForSingleObject(release, INFINITE);
    ReleaseMutex(mutex);
  });
  ASSERT_EQ(WaitForSingleObject(taken, 5000), WAIT_OBJECT_0);
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  // The refused release must not have loosened the other thread's hold.
  EXPECT_EQ(WaitForSingleObject(mutex, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(release);
  // The owner may not have released yet; the wait covers both orders.
  EXPECT_EQ(WaitForSingleObject(mutex, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  owner.join();
  for (HANDLE h : {mutex, taken, release}) CloseHandle(h);
}

TEST(mutexes, named_mutex_is_one_object_until_its_last_handle_closes) {
  HANDLE first = CreateMutexA(nullptr, FALSE, "81535068");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // Win32 grants the initial ownership asked for here only when the call creates the mutex, and
  // this one finds it existing.
  HANDLE second = CreateMutexA(nullptr, TRUE, "Local\\81535068");  // the session namespace is the default
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Two handles to one object, each of which has to be closed.
  EXPECT_NE(first, second);
  HANDLE global = CreateMutexA(nullptr, FALSE, "Global\\81535068");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "Global\\ is another namespace";
  HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, "81535068");
  ASSERT_NE(opened, nullptr);

  // Ownership through one handle is ownership of the one object.
  ASSERT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(opened));

  // The name lasts as long as any handle to it, including the one from OpenMutexA. After these
  // closes, opening must fail and creating must start afresh.
  for (HANDLE h : {first, second, opened, global}) CloseHandle(h);
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "81535068"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE again = CreateMutexA(nullptr, FALSE, "81535068");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(again);
}

// Every name the platform allows names one object, however long and whatever its characters; a
// name one character longer than MAX_PATH is refused.
TEST(mutexes, names_up_to_max_path_name_one_object_each) {
  // 200 spaces become 600 characters, more than the 255 bytes that common Linux file systems allow
  // in a file name, while the whole mutex name has only 6 + 200 + 53 = 259.
  const std::string escaped_chars(200, ' ');  // each character becomes three in the file name
  const struct {
    const char *what;
    std::string name;
  } cases[] = {
      {"256 characters", std::string(256, 'x')},
      {"MAX_PATH characters", std::string(MAX_PATH, 'y')},
      {"MAX_PATH with the namespace", "Global\\" + std::string(MAX_PATH - 7, 'z')},
      {"characters that are escaped", "Local\\" + escaped_chars + std::string(53, 'w')},
      {"the longest readable file name", std::string(237, 'v')},
      {"one more than the longest readable file name", std::string(238, 'v')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Checks the table itself: a name over the limit would fail for another reason than the one
    // under test.
    ASSERT_LE(c.name.size(), static_cast<size_t>(MAX_PATH));
    HANDLE first = CreateMutexA(nullptr, FALSE, c.name.c_str());
    ASSERT_NE(first, nullptr) << GetLastError();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = CreateMutexA(nullptr, FALSE, c.name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // A name that differs in its last character is another object.
    std::string sibling = c.name;
    // Keeps the length and changes only the end, so an implementation that cut long names short
    // would give both the same object and report it as existing.
    sibling.back() = sibling.back() == 'a' ? 'b' : 'a';
    HANDLE other = CreateMutexA(nullptr, FALSE, sibling.c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // Ownership through one handle is ownership of the one object.
    ASSERT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(second));
    // The name must be free again, or the lookup below would still find the object.
    for (HANDLE h : {first, second, other}) CloseHandle(h);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, c.name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  }
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, std::string(MAX_PATH + 1, 'x').c_str()), nullptr);
}

// Short names keep a file name a person can read under the machine root.
TEST(mutexes, short_names_keep_readable_file_names) {
  const std::string longest(237, 'v');
  HANDLE mutexes[] = {CreateMutexA(nullptr, FALSE, "81535068"), CreateMutexA(nullptr, FALSE, longest.c_str())};
  // A name without a namespace prefix is filed under "local". The longest one gives 12 + 237 = 249
  // characters. The files are looked up while the handles are open, since the objects end with
  // their last handle.
  const std::filesystem::path objects = std::filesystem::path(compat_root()) / "objects";
  EXPECT_TRUE(std::filesystem::exists(objects / "mutex.local.81535068"));
  EXPECT_TRUE(std::filesystem::exists(objects / ("mutex.local." + longest)));
  for (HANDLE h : mutexes) CloseHandle(h);
}

TEST(sleeping, sleep_lasts_at_least_the_time_and_ticks_agree) {
  ULONGLONG start64 = GetTickCount64();
  // Both counters are read before the sleep, so each difference covers the whole of it.
  DWORD start32 = GetTickCount();
  Sleep(25);
  ULONGLONG elapsed = GetTickCount64() - start64;
  EXPECT_GE(elapsed, 25u);
  EXPECT_LT(elapsed, 10000u);  // milliseconds, not seconds; room for a busy machine
  // Unsigned 32-bit subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x0000000F
  // gives 31.
  EXPECT_GE(static_cast<DWORD>(GetTickCount() - start32), 25u);
}

}  // namespace
