// Which process a (pid, start time) pair names and whether it still runs: a live child runs, a
// zombie and an exiting one do not, and a pid with another start time is another process.
#include <gtest/gtest.h>
#include <windows.h>
#include <compat/processes.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

// A forked child that blocks until its pipe closes, so it runs for as long as the test wants.
class blocked_child {
 public:
  blocked_child() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[1]);
      char byte;
      while (read(fds[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    close(fds[0]);
    release_ = fds[1];
  }
  ~blocked_child() {
    if (release_ >= 0) close(release_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  DWORD pid() const { return static_cast<DWORD>(pid_); }
  // Lets the child end and waits until it is a zombie, without reaping it.
  bool end_and_leave_zombie() {
    close(release_);
    release_ = -1;
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

std::string stat_text(DWORD pid) {
  std::string text;
  if (FILE *in = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
    char buffer[1024];
    size_t n = fread(buffer, 1, sizeof buffer, in);
    text.assign(buffer, n);
    fclose(in);
  }
  return text;
}

// Where field `index` (as the kernel numbers them, the state being 3) of a stat text begins.
size_t field_at(const std::string &stat, int index) {
  size_t at = stat.rfind(')') + 2;
  for (int field = 3; field < index; ++field) at = stat.find(' ', at) + 1;
  return at;
}

std::string field(const std::string &stat, int index) {
  size_t at = field_at(stat, index);
  return stat.substr(at, stat.find(' ', at) - at);
}

std::string with_field(const std::string &stat, int index, const std::string &value) {
  size_t at = field_at(stat, index);
  return stat.substr(0, at) + value + stat.substr(stat.find(' ', at));
}

TEST(process_liveness, a_live_child_runs_under_its_start_time) {
  blocked_child child;
  ASSERT_GT(child.pid(), 0u);
  unsigned long long start = compat_process_start_time(child.pid());
  EXPECT_NE(start, 0u);
  EXPECT_TRUE(compat_process_running(child.pid(), start));
  EXPECT_TRUE(
      compat_process_running(static_cast<DWORD>(getpid()), compat_process_start_time(static_cast<DWORD>(getpid()))));
}

TEST(process_liveness, a_zombie_child_is_gone) {
  blocked_child child;
  ASSERT_GT(child.pid(), 0u);
  unsigned long long start = compat_process_start_time(child.pid());
  ASSERT_NE(start, 0u);
  ASSERT_TRUE(child.end_and_leave_zombie());
  EXPECT_EQ(field(stat_text(child.pid()), 3), "Z");
  EXPECT_EQ(compat_process_start_time(child.pid()), 0u);
  EXPECT_FALSE(compat_process_running(child.pid(), start));
}

TEST(process_liveness, an_exiting_process_is_gone_before_it_is_a_zombie) {
  // A process stays in its exit path only for moments, so the kernel's record of a live child is
  // read and given the states and the flag the kernel shows while the process ends.
  blocked_child child;
  std::string live = stat_text(child.pid());
  ASSERT_FALSE(live.empty());
  uint64_t start = compat::start_time_from_stat(live);
  EXPECT_EQ(start, compat_process_start_time(child.pid()));
  unsigned long flags = std::stoul(field(live, 9));
  const unsigned long exiting = 0x4;
  struct case_s {
    const char *name;
    std::string stat;
    bool runs;
  };
  const case_s cases[] = {
      {"running", with_field(live, 3, "R"), true},
      {"sleeping", with_field(live, 3, "S"), true},
      {"in its exit path", with_field(live, 9, std::to_string(flags | exiting)), false},
      {"zombie", with_field(live, 3, "Z"), false},
      {"dead", with_field(live, 3, "X"), false},
      {"a command name with ') ' in it",
       live.substr(0, live.find('(') + 1) + "a) Z 1 (b" + live.substr(live.find('(') + 1), true},
      {"cut short", live.substr(0, live.rfind(')') + 10), false},
  };
  for (const case_s &c : cases) EXPECT_EQ(compat::start_time_from_stat(c.stat) != 0, c.runs) << c.name;
  EXPECT_EQ(compat::start_time_from_stat(with_field(live, 9, std::to_string(flags & ~exiting))), start);
}

TEST(process_liveness, a_pid_with_another_start_time_is_another_process) {
  // A record left by an earlier process whose pid this process got.
  DWORD self = static_cast<DWORD>(getpid());
  unsigned long long start = compat_process_start_time(self);
  ASSERT_GT(start, 1u);
  EXPECT_FALSE(compat_process_running(self, start - 1));
  EXPECT_FALSE(compat_process_running(self, 0));
  EXPECT_EQ(compat_process_start_time(0), 0u);
  EXPECT_EQ(compat_process_start_time(0x7FFFFFFF), 0u);  // above every pid the kernel gives
}

TEST(process_liveness, a_thread_runs_until_it_ended) {
  DWORD self = static_cast<DWORD>(getpid());
  EXPECT_NE(compat::thread_start_time(self, static_cast<DWORD>(syscall(SYS_gettid))), 0u);
  DWORD ended = 0;
  std::thread([&] { ended = static_cast<DWORD>(syscall(SYS_gettid)); }).join();
  EXPECT_EQ(compat::thread_start_time(self, ended), 0u);
}

}  // namespace
