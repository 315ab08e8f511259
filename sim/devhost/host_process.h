// Starting and stopping the device host as its own process, for tests and scripts: the host
// serves the root named by COMPAT_ROOT in the caller's environment.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace devhost {

class host_process {
 public:
  host_process() = default;
  ~host_process();
  host_process(host_process &&other) noexcept;
  host_process &operator=(host_process &&other) noexcept;
  host_process(const host_process &) = delete;
  host_process &operator=(const host_process &) = delete;

  // Starts "devhost.exe --scenario FILE" from the folder and waits until it answers.
  bool start(const std::string &program_folder, const std::string &scenario, std::string &error,
             int timeout_ms = 10000);
  // Asks the host to stop and waits; kills it when it does not end in time. Its exit code, or
  // -1 when it had to be killed or was not running.
  int stop(int timeout_ms = 5000);
  // Waits for the host to end by itself; its exit code, or -1 on time-out.
  int wait(int timeout_ms);

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Runs "devhost.exe ARGS..." from the folder to its end; its exit code, -1 when it cannot run.
int run_devhost(const std::string &program_folder, const std::vector<std::string> &args, std::string *output = nullptr,
                int timeout_ms = 10000);

}  // namespace devhost
