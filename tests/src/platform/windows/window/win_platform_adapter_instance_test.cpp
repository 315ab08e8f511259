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

#include <compat/compat.h>
#include <compat/system_folders.h>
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

// Each test runs on a machine of its own; the host's temporary folder (TMPDIR) is the one every
// machine that a test starts shares.
class single_instance : public testing::Test {
 protected:
  void SetUp() override { root_ = std::getenv("COMPAT_ROOT"); }
  fs::path root_;
};

// The folder of the guard's key file: this machine's temporary folder.
fs::path machine_temp_folder() {
  char folder[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathA(sizeof folder, folder);
  if (!length || length > MAX_PATH) return {};
  return compat::host_path(folder);
}

// Runs the processes started while it lives on another machine root of the same host.
class on_machine {
 public:
  explicit on_machine(const fs::path &root) : previous_(std::getenv("COMPAT_ROOT")) {
    fs::create_directories(root);
    setenv("COMPAT_ROOT", root.c_str(), 1);
  }
  ~on_machine() { setenv("COMPAT_ROOT", previous_.c_str(), 1); }
  on_machine(const on_machine &) = delete;
  on_machine &operator=(const on_machine &) = delete;

 private:
  std::string previous_;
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

// Two machines on one host, as two runs side by side that share the host's temporary folder:
// each machine gets its own instance, and a second start on either brings forward the instance
// of its own machine.
TEST_F(single_instance, two_machines_on_one_host_each_have_their_own_instance) {
  struct machine_s {
    fs::path root;
    fs::path ready;
    pid_t instance = -1;
    HWND window = nullptr;
  };
  machine_s machines[] = {{root_, root_ / "first.ready"}, {root_ / "other_machine", root_ / "other.ready"}};
  for (machine_s &machine : machines) {
    on_machine on(machine.root);
    machine.instance = test_support::spawn_child("running_instance", {machine.ready.string(), "window"});
    ASSERT_TRUE(wait_for_file(machine.ready))
        << machine.root << ": the start did not become the instance, exit "
        << test_support::wait_child(machine.instance, 1000) << " (20: it took itself for a second start)";
    uintptr_t handle = 0;
    std::ifstream(machine.ready) >> handle;
    machine.window = reinterpret_cast<HWND>(handle);
    ASSERT_NE(machine.window, nullptr);
  }
  for (const machine_s &machine : machines) {
    on_machine on(machine.root);
    EXPECT_EQ(test_support::run_child("second_start"), 0) << machine.root;
    compat_window_record raised{};
    ASSERT_TRUE(compat_window_get_record(machine.window, &raised));
    EXPECT_TRUE(raised.foreground) << machine.root;
    EXPECT_EQ(raised.flash_count, 1u) << machine.root;
  }
  for (const machine_s &machine : machines) {
    std::ofstream(machine.ready.string() + ".stop") << "stop";
    EXPECT_EQ(test_support::wait_child(machine.instance), 0) << machine.root;
  }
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
// bits of its key file's inode, and the files of one folder get inodes near each other, so a
// new key file, and the one made after a stale segment went with its key file, can each meet a
// segment left so: the start clears every one it meets and becomes the instance.
TEST_F(single_instance, a_start_clears_every_guard_that_ended_instances_left_under_the_keys_it_meets) {
  std::vector<int> stale;
  std::vector<fs::path> probes;
  const fs::path folder = machine_temp_folder();
  ASSERT_FALSE(folder.empty());
  for (int i = 0; i < 64; ++i) {
    probes.push_back(folder / ("probe" + std::to_string(i)));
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

// A segment that another machine's running instance holds under the System V key of this
// machine's key file (its own key file gave the same few inode bits, or it is any other program's
// segment): the start leaves it as it is, moves to a key of its own and becomes the instance, and
// a second start on this machine finds this instance, not that one.
TEST_F(single_instance, a_segment_another_machine_holds_under_the_same_key_is_left_alone) {
  const fs::path folder = machine_temp_folder();
  ASSERT_FALSE(folder.empty());
  const fs::path key_file = folder / platform::win_platform_adapter::single_instance_key;
  // The other machine's instance, attached to its segment for as long as it lives.
  struct held_segment {
    ~held_segment() {
      if (memory != reinterpret_cast<void *>(-1)) shmdt(memory);
      if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    }
    int id = -1;
    void *memory = reinterpret_cast<void *>(-1);
  } other;
  key_t key = -1;
  for (int i = 0; i < 16 && other.id < 0; ++i) {  // a key that nothing on the host holds yet
    const fs::path fresh = folder / "fresh";
    std::ofstream(fresh) << i;
    fs::rename(fresh, key_file);
    key = ftok(key_file.c_str(), 'Q');
    other.id = shmget(key, sizeof(DWORD), IPC_CREAT | IPC_EXCL | 0600);
  }
  ASSERT_GE(other.id, 0);
  other.memory = shmat(other.id, nullptr, 0);
  ASSERT_NE(other.memory, reinterpret_cast<void *>(-1));
  const DWORD other_process = static_cast<DWORD>(getppid());
  *static_cast<DWORD *>(other.memory) = other_process;

  platform::win_platform_adapter adapter;
  ASSERT_TRUE(adapter.acquire_single_instance());
  EXPECT_NE(ftok(key_file.c_str(), 'Q'), key) << "the guard moved to a key of its own";
  EXPECT_EQ(platform::win_platform_adapter::running_instance_process(), static_cast<DWORD>(getpid()));
  EXPECT_EQ(test_support::run_child("second_start"), 0);
  shmid_ds status{};
  ASSERT_EQ(shmctl(other.id, IPC_STAT, &status), 0) << "the other machine's segment is still there";
  EXPECT_EQ(status.shm_nattch, 1u);
  EXPECT_EQ(*static_cast<DWORD *>(other.memory), other_process);
  adapter.release_single_instance();
  EXPECT_EQ(test_support::run_child("second_start"), 1) << "after the instance released the guard";
}
