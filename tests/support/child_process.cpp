#include "child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

extern char **environ;

namespace test_support {

namespace {
std::map<std::string, child_main> &roles() {
  static std::map<std::string, child_main> table;
  return table;
}

// Names the test process that started a child role, so that the role can end with it.
const char parent_variable[] = "SUITE_CHILD_PARENT";

std::string self_path() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  buffer[n] = '\0';
  return buffer;
}

// A role started by spawn_child dies with the test that started it: a test killed at its time-out
// or by a crash leaves no child behind that runs on unseen (and keeps the test runner's output
// open). Roles started otherwise (by the code under test) keep the platform's own rule.
void end_with_parent() {
  const char *text = getenv(parent_variable);
  if (!text) return;
  const pid_t parent = static_cast<pid_t>(atol(text));
  unsetenv(parent_variable);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(128 + SIGKILL);  // it already ended before the line above
}

}  // namespace

bool register_child_role(const std::string &name, child_main body) {
  roles()[name] = std::move(body);
  return true;
}

pid_t spawn_child(const std::string &role, const std::vector<std::string> &args) {
  std::string exe = self_path();
  std::vector<std::string> argv_text{exe, "--child=" + role};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string prefix = std::string(parent_variable) + "=";
  std::vector<char *> envp;
  for (char **entry = environ; *entry; ++entry)
    if (strncmp(*entry, prefix.c_str(), prefix.size()) != 0) envp.push_back(*entry);
  std::string parent = prefix + std::to_string(getpid());
  envp.push_back(parent.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

int wait_child(pid_t pid, int timeout_ms) {
  if (pid <= 0) return -1;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (r < 0) return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed > timeout_ms) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(2000);
  }
}

int run_child(const std::string &role, const std::vector<std::string> &args, int timeout_ms) {
  return wait_child(spawn_child(role, args), timeout_ms);
}

bool dispatch_child(int argc, char **argv, int &exit_code) {
  if (argc < 2 || strncmp(argv[1], "--child=", 8) != 0) return false;
  std::string role = argv[1] + 8;
  auto it = roles().find(role);
  if (it == roles().end()) {
    fprintf(stderr, "unknown child role %s\n", role.c_str());
    exit_code = 99;
    return true;
  }
  end_with_parent();
  std::vector<std::string> args(argv + 2, argv + argc);
  exit_code = it->second(args);
  return true;
}

std::string program_folder() {
  std::string exe = self_path();
  return exe.substr(0, exe.rfind('/'));
}

}  // namespace test_support
