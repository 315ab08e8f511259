// Single instance across real processes: a second start finds the running instance and brings
// that instance's own window forward; a start after the running instance crashed takes over.
#include <gtest/gtest.h>

#include <QString>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <compat/window_bridge.h>

#include "child_process.h"
#include "wait_for_file.h"
#include "platform/windows/window/win_platform_adapter.h"

namespace fs = std::filesystem;

namespace {

using test_support::wait_for_file;

std::u16string qt_window_class() {
  return (QStringLiteral("Qt") + QStringLiteral(QT_VERSION_STR).remove(QLatin1Char('.')) +
          QStringLiteral("QWindowIcon"))
      .toStdU16String();
}

// A minimised top-level window of Qt's class with the main window's title, like the one the
// application shows.
HWND create_instance_window() {
  static const std::u16string cls = qt_window_class();
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = cls.c_str();
  RegisterClassW(&wc);
  return CreateWindowExW(0, cls.c_str(), platform::win_platform_adapter::main_window_title,
                         WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_MINIMIZE, 0, 0, 800, 600, nullptr, nullptr, nullptr,
                         nullptr);
}

// Shared memory keys are files in the temporary folder: give each test its own.
class single_instance : public testing::Test {
 protected:
  void SetUp() override {
    root_ = std::getenv("COMPAT_ROOT");
    fs::create_directories(root_ / "tmp");
    if (const char *previous = std::getenv("TMPDIR")) previous_tmpdir_ = previous;
    setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    if (previous_tmpdir_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", previous_tmpdir_.c_str(), 1);
    }
  }
  fs::path root_;
  std::string previous_tmpdir_;
};

}  // namespace

// args: ready file, "window" | "crash"
CHILD_ROLE(running_instance) {
  platform::win_platform_adapter adapter;
  if (!adapter.acquire_single_instance()) return 20;
  HWND window = args.at(1) == "window" ? create_instance_window() : nullptr;
  std::ofstream(args.at(0) + ".tmp") << reinterpret_cast<uintptr_t>(window);
  fs::rename(args.at(0) + ".tmp", args.at(0));
  if (args.at(1) == "crash") kill(getpid(), SIGKILL);
  wait_for_file(args.at(0) + ".stop", 20000);
  adapter.release_single_instance();
  return 0;
}

// 0: another instance runs (and was activated); 1: this process became the instance.
CHILD_ROLE(second_start) {
  platform::win_platform_adapter adapter;
  if (adapter.acquire_single_instance()) return 1;
  adapter.activate_running_instance();
  return 0;
}

TEST_F(single_instance, a_second_start_raises_the_running_instance_own_window_and_not_a_look_alike) {
  const fs::path ready = root_ / "instance.ready";
  pid_t first = test_support::spawn_child("running_instance", {ready.string(), "window"});
  ASSERT_TRUE(wait_for_file(ready));
  uintptr_t handle = 0;
  std::ifstream(ready) >> handle;
  HWND instance_window = reinterpret_cast<HWND>(handle);
  ASSERT_NE(instance_window, nullptr);

  // Another program's window of the same class and title, above the instance's.
  HWND look_alike = create_instance_window();
  ASSERT_NE(look_alike, nullptr);
  SetForegroundWindow(look_alike);
  ShowWindow(look_alike, SW_MINIMIZE);

  EXPECT_EQ(test_support::run_child("second_start"), 0);

  compat_window_record raised{}, other{};
  ASSERT_TRUE(compat_window_get_record(instance_window, &raised));
  ASSERT_TRUE(compat_window_get_record(look_alike, &other));
  EXPECT_EQ(raised.style & WS_MINIMIZE, 0u) << "restored";
  EXPECT_TRUE(raised.foreground);
  EXPECT_EQ(raised.flash_count, 1u);
  EXPECT_EQ(other.flash_count, 0u);
  EXPECT_NE(other.style & WS_MINIMIZE, 0u);

  std::ofstream(ready.string() + ".stop") << "stop";
  EXPECT_EQ(test_support::wait_child(first), 0);
  EXPECT_EQ(test_support::run_child("second_start"), 1) << "after the instance released the guard";
  DestroyWindow(look_alike);
}

TEST_F(single_instance, a_start_after_the_running_instance_crashed_becomes_the_instance) {
  const fs::path ready = root_ / "crashed.ready";
  pid_t first = test_support::spawn_child("running_instance", {ready.string(), "crash"});
  EXPECT_EQ(test_support::wait_child(first), 128 + SIGKILL);
  EXPECT_EQ(test_support::run_child("second_start"), 1);
  EXPECT_EQ(test_support::run_child("second_start"), 1) << "and the guard it took was released at its end";
}

TEST_F(single_instance, one_process_holds_the_guard_until_it_releases_it) {
  platform::win_platform_adapter adapter;
  ASSERT_TRUE(adapter.acquire_single_instance());
  EXPECT_FALSE(adapter.acquire_single_instance());
  EXPECT_EQ(test_support::run_child("second_start"), 0);
  adapter.release_single_instance();
  adapter.release_single_instance();
  EXPECT_EQ(test_support::run_child("second_start"), 1);
  EXPECT_TRUE(adapter.acquire_single_instance());
  adapter.release_single_instance();
}

// Instances ended from outside leave their guard segments. Here a segment's key is made of a few
// bits of its key file's inode, and the temporary folder's files get inodes near each other, so a
// new key file, and the one made after a stale segment went with its key file, can each meet a
// segment left so: the start clears every one it meets and becomes the instance.
TEST_F(single_instance, a_start_clears_every_guard_that_ended_instances_left_under_the_keys_it_meets) {
  std::vector<int> stale;
  std::vector<fs::path> probes;
  for (int i = 0; i < 64; ++i) {
    probes.push_back(root_ / "tmp" / ("probe" + std::to_string(i)));
    std::ofstream(probes.back()) << i;
    const int id = shmget(ftok(probes.back().c_str(), 'Q'), sizeof(DWORD), IPC_CREAT | IPC_EXCL | 0600);
    if (id >= 0) stale.push_back(id);
  }
  for (const fs::path &probe : probes) fs::remove(probe);
  ASSERT_FALSE(stale.empty());
  platform::win_platform_adapter adapter;
  EXPECT_TRUE(adapter.acquire_single_instance());
  adapter.release_single_instance();
  for (int id : stale) shmctl(id, IPC_RMID, nullptr);
}
