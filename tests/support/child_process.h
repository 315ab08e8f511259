// Cross-process tests: a test program runs itself again as a "child role" under the same
// COMPAT_ROOT, so two real processes share one emulated machine.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace test_support {

using child_main = std::function<int(const std::vector<std::string> &args)>;

// Registers a role; use the CHILD_ROLE macro.
bool register_child_role(const std::string &name, child_main body);

// Starts this test program as the named role with the given arguments; returns its pid. The
// child is killed when the thread that started it ends (the test's own thread, as a rule), so
// a test that dies leaves no child behind.
pid_t spawn_child(const std::string &role, const std::vector<std::string> &args = {});

// Waits for a child; returns its exit code, 128+signal when killed, -1 on time-out (the child is
// then killed).
int wait_child(pid_t pid, int timeout_ms = 20000);

// Runs a role to its end and returns its exit code.
int run_child(const std::string &role, const std::vector<std::string> &args = {}, int timeout_ms = 20000);

// Dispatches "--child=ROLE args..." from main(); returns true and sets exit_code when it ran one.
bool dispatch_child(int argc, char **argv, int &exit_code);

// Folder of the running test program (where the build puts every program and module).
std::string program_folder();

}  // namespace test_support

#define CHILD_ROLE_CAT2(a, b) a##b
#define CHILD_ROLE_CAT(a, b) CHILD_ROLE_CAT2(a, b)
// CHILD_ROLE(name) { ... return exit_code; }  -- args are available as `args`.
#define CHILD_ROLE(name)                                                              \
  static int CHILD_ROLE_CAT(child_role_, name)(const std::vector<std::string> &args); \
  static const bool CHILD_ROLE_CAT(child_role_registered_, name) =                    \
      test_support::register_child_role(#name, CHILD_ROLE_CAT(child_role_, name));    \
  static int CHILD_ROLE_CAT(child_role_, name)([[maybe_unused]] const std::vector<std::string> &args)
