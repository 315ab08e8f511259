// The child-process helper: a child role ends with the test that started it.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "child_process.h"
#include "time_scale.h"

namespace {

CHILD_ROLE(wait_forever) {
  for (;;) pause();
}

// Starts a role that never ends, hands its pid over and ends at once, as a test that crashes
// would: nothing waits for or stops the role.
CHILD_ROLE(start_child_and_vanish) {
  const pid_t child = test_support::spawn_child("wait_forever");
  std::ofstream(args.at(0)) << child;
  _exit(child > 0 ? 0 : 1);
}

TEST(child_process, a_child_role_ends_with_the_process_that_started_it) {
  // The role left behind comes to this process, so that its end can be waited for.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string pid_file = std::string(getenv("COMPAT_ROOT")) + "/child.pid";
  EXPECT_EQ(test_support::run_child("start_child_and_vanish", {pid_file}), 0);
  pid_t left = -1;
  std::ifstream(pid_file) >> left;
  if (left > 0)
    EXPECT_EQ(test_support::wait_child(left, test_support::scaled_ms(5000)), 128 + SIGKILL);
  else
    ADD_FAILURE() << "the child started no role";
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
