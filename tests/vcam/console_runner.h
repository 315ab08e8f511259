// Runs a program of the build as a user would and keeps what it printed and its exit code.
#pragma once

#include <string>
#include <vector>

namespace vcam_test {

struct program_result_s {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs program (a host path) with the arguments under the current COMPAT_ROOT; extra_env is a
// list of NAME=value settings for the child only.
program_result_s run_program(const std::string &program, const std::vector<std::string> &args,
                             const std::vector<std::string> &extra_env = {});

// A file in the current machine root (created empty by touch_root_file; test_support::wait_for_file
// waits for one).
std::string root_file(const std::string &name);
void touch_root_file(const std::string &name);

}  // namespace vcam_test
