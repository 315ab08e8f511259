/*
 * Installs the tool in a folder, runs it as a child process and collects its exit code, log and
 * progress posts. run_tool spawns the child, then alternates between the window's messages, the
 * caller's tick and a non-blocking wait until the child ends or its time is up. The window
 * procedure finds its host_window through a map keyed by handle. The running log's path is shared,
 * so a tick can read the unfinished log through current_log.
 */
#include "tool_process.h"

#include <compat/compat.h>
#include <compat/devhost.h>
#include <compat/processes.h>

#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

extern char **environ;

namespace tarnwick_test {

namespace fs = std::filesystem;

namespace {

std::string running_log_path;

std::map<HWND, host_window *> &hosts() {
  static std::map<HWND, host_window *> all;
  return all;
}

LRESULT CALLBACK host_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == 0x0C04) {
    auto found = hosts().find(hwnd);
    if (found != hosts().end() && wparam == 0) found->second->posts.push_back(lparam);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

}  // namespace

bool install_tool(const std::string &folder, std::string &error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path bin = test_support::program_folder();
  // This call overwrites ec, so a folder that could not be created shows up as a failed copy.
  fs::copy_file(bin / tool_name, fs::path(folder) / tool_name, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    error = "cannot copy the tool: " + ec.message();
    return false;
  }
  for (const auto &entry : fs::directory_iterator(bin)) {
    const std::string name = entry.path().filename().string();
    // ".so" may stand anywhere in the name, which also takes in versioned libraries such as
    // "libx.so.1".
    const bool library = name.size() > 4 && (name.ends_with(".dll") || name.find(".so") != std::string::npos);
    if (!library || name == "dorvat.dll") continue;
    // An existing link is an error here, so the folder must not hold these names yet.
    fs::create_symlink(entry.path(), fs::path(folder) / name, ec);
    if (ec) {
      error = "cannot link " + name + ": " + ec.message();
      return false;
    }
  }
  return true;
}

bool install_configured_tool(const std::string &folder, std::string &error) {
  if (!install_tool(folder, error)) return false;
  std::ofstream settings(folder + "/tools_cfg.json");
  settings << R"({"TOOLS": {"name": "VelkBurn", "ver": "T1", "pom_wait_ms": "3000"}})";
  // Closing flushes the text, so the test below also sees a write that fails only then.
  settings.close();
  if (!settings) {
    error = "cannot write the tool's settings in " + folder;
    return false;
  }
  return true;
}

host_window::host_window(const char *title) {
  // The static registers the class once per process; later windows reuse it.
  static const ATOM window_class = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = host_procedure;
    wc.lpszClassName = "tarnwick_process_test_host";
    return RegisterClassA(&wc);
  }();
  (void)window_class;
  hwnd = CreateWindowExA(0, "tarnwick_process_test_host", title, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  hosts()[hwnd] = this;
}

host_window::~host_window() {
  // Erased first, so that no message handled during destruction reaches this object.
  hosts().erase(hwnd);
  DestroyWindow(hwnd);
}

void host_window::pump() {
  MSG msg;
  // The null handle takes messages for all windows of this thread, not just this one.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

run_result_s run_tool(const std::string &program, const std::vector<std::string> &args, host_window *host,
                      const std::function<void()> &tick, int timeout_ms) {
  run_result_s result;
  const std::string log_path = std::string(compat_root()) + "/tool_" + std::to_string(getpid()) + "_" +
                               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".log";
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // The pointers are taken only once argv_text is complete, since growing it would move the
  // strings.
  for (auto &a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char **e = environ; *e; ++e)
    if (std::string(*e).rfind("COMPAT_DEBUG_QUIET=", 0) != 0 && std::string(*e).rfind("GTEST_", 0) != 0)
      env_text.emplace_back(*e);
  env_text.emplace_back("COMPAT_EXIT_REPORT=1");  // the full 32-bit exit code, past the host's 8 bits
  std::vector<char *> envp;
  for (auto &e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Output and error share one open file and offset, so neither overwrites the other.
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // A failed start returns the defaults: exit code -1, an empty log and timed_out false.
  if (spawned != 0) return result;
  running_log_path = log_path;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    if (host) host->pump();
    if (tick) tick();
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    // Tested after the wait, so a tool that has already ended is not counted as timed out.
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Blocks until the killed child is reaped, so that no zombie stays behind.
      waitpid(pid, &status, 0);
      result.timed_out = true;
      break;
    }
    // Nothing to order here: the loop only notices the tool's end and the host's posts.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Posts sent between the last pump and the tool's end are still queued; this collects them.
  if (host) host->pump();
  running_log_path.clear();
  DWORD code = 0;
  // The reported code comes first because the wait status keeps only 8 bits: 1001 would read as
  // 233.
  if (!result.timed_out && compat_take_exit_code(static_cast<DWORD>(pid), &code))
    result.exit_code = static_cast<int>(code);
  else if (!result.timed_out && WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  std::ifstream in(log_path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  result.log = text.str();
  return result;
}

std::string current_log() {
  if (running_log_path.empty()) return "";
  std::ifstream in(running_log_path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string verb(const std::string &name, const std::string &target, const std::string &payload) {
  compat::devhost::reply_s reply;
  // A failed request, a non-zero status and an empty payload all look the same to the caller.
  if (!compat::devhost::request(name, target, payload, reply) || reply.status != 0) return "";
  return reply.payload;
}

}  // namespace tarnwick_test
