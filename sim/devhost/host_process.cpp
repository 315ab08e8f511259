#include "devhost/host_process.h"

#include <compat/devhost.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char **environ;

namespace devhost {

namespace {

pid_t spawn(const std::string &program, const std::vector<std::string> &args, int stdout_fd) {
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  pid_t pid = -1;
  int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

// The exit code of a child that ended, -1 when it is still running after the time.
int wait_exit(pid_t pid, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

host_process::~host_process() {
  if (pid_ > 0) stop();
}

host_process::host_process(host_process &&other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

host_process &host_process::operator=(host_process &&other) noexcept {
  if (this != &other) {
    if (pid_ > 0) stop();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

bool host_process::start(const std::string &program_folder, const std::string &scenario, std::string &error,
                         int timeout_ms) {
  if (pid_ > 0) stop();
  pid_ = spawn(program_folder + "/devhost.exe", {"--scenario", scenario}, -1);
  if (pid_ <= 0) {
    error = "cannot start " + program_folder + "/devhost.exe";
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (compat::devhost::wait_ready(50)) return true;
    int code = wait_exit(pid_, 0);
    if (code >= 0) {
      pid_ = -1;
      error = "the device host ended at start with exit code " + std::to_string(code);
      return false;
    }
  }
  error = "the device host did not answer in time";
  stop();
  return false;
}

int host_process::stop(int timeout_ms) {
  if (pid_ <= 0) return -1;
  compat::devhost::reply_s reply;
  compat::devhost::request("stop", "", "", reply, 1000);
  int code = wait_exit(pid_, timeout_ms);
  if (code < 0) {
    kill(pid_, SIGKILL);
    wait_exit(pid_, 5000);
  }
  pid_ = -1;
  return code;
}

int host_process::wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  int code = wait_exit(pid_, timeout_ms);
  if (code >= 0) pid_ = -1;
  return code;
}

int run_devhost(const std::string &program_folder, const std::vector<std::string> &args, std::string *output,
                int timeout_ms) {
  int pipe_fds[2] = {-1, -1};
  if (output && pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = spawn(program_folder + "/devhost.exe", args, output ? pipe_fds[1] : -1);
  if (output) close(pipe_fds[1]);
  if (pid <= 0) {
    if (output) close(pipe_fds[0]);
    return -1;
  }
  if (output) {
    output->clear();
    char buffer[4096];
    for (;;) {
      pollfd p{pipe_fds[0], POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) break;
      ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      output->append(buffer, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
  }
  int code = wait_exit(pid, timeout_ms);
  if (code < 0) {
    kill(pid, SIGKILL);
    wait_exit(pid, 5000);
  }
  return code;
}

}  // namespace devhost
