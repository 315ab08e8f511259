// Real tool processes for the scenario tests: the tool copied into a folder of its own (with the
// modules beside it, as the camera application installs it), a device host process serving a
// scenario, and a host window in the test's process that records the tool's progress posts while
// the test waits for the tool's exit code.
#pragma once

#include <windows.h>

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tarnwick_test {

inline constexpr const char *host_title = "vistorcam_tarnbolt_host";
inline constexpr const char *tool_name = "Tarnbolt-simple.exe";

// Copies the tool into folder (created) and links every module and library of the build beside
// it; the engine library is left out, the tool takes its own out of the package.
bool install_tool(const std::string &folder, std::string &error);
// install_tool, with the tool's settings file beside it: the tool's name and version, and a short
// wait for a program stage, so that a stage which never ends fails the test quickly.
bool install_configured_tool(const std::string &folder, std::string &error);

// The top-level host window of the calling thread, titled host_title.
class host_window {
 public:
  explicit host_window(const char *title = host_title);
  ~host_window();
  host_window(const host_window &) = delete;
  host_window &operator=(const host_window &) = delete;
  // Dispatches the thread's waiting messages.
  void pump();
  std::vector<LPARAM> posts;
  HWND hwnd = nullptr;
};

struct run_result_s {
  int exit_code = -1;  // the tool's full 32-bit exit code; -1 when it had to be killed
  std::string log;     // its debugger output
  bool timed_out = false;
};

// Runs the tool with args (argv[1]...) until it ends, pumping the host window; tick runs between
// the waits (a scenario's own actions). A tool still running after timeout_ms is killed.
run_result_s run_tool(const std::string &program, const std::vector<std::string> &args, host_window *host,
                      const std::function<void()> &tick = {}, int timeout_ms = 60000);

// The debugger output of the tool that run_tool runs now, so far.
std::string current_log();

// A device host request; the reply's payload ("" when refused).
std::string verb(const std::string &name, const std::string &target, const std::string &payload = "");

}  // namespace tarnwick_test
