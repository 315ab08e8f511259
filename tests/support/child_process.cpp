#include "child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <map>

extern char **environ;

namespace test_support {

namespace {
std::map<std::string, child_main> &roles() {
  static std::map<std::string, child_main> table;
  return table;
}

std::string self_path() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  buffer[n] = '\0';
  return buffer;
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
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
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
  std::vector<std::string> args(argv + 2, argv + argc);
  exit_code = it->second(args);
  return true;
}

std::string program_folder() {
  std::string exe = self_path();
  return exe.substr(0, exe.rfind('/'));
}

}  // namespace test_support
