// Test main of every GoogleTest program: each test runs on a fresh emulated machine (its own
// COMPAT_ROOT), and "--child=ROLE" runs a registered child role instead of the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "child_process.h"
#include "fresh_root.h"

namespace {

class fresh_root_listener : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo &) override { root_ = std::make_unique<test_support::fresh_root>(); }
  void OnTestEnd(const testing::TestInfo &info) override {
    if (getenv("KEEP_COMPAT_ROOT") && info.result()->Failed()) root_->keep();
    root_.reset();
  }

 private:
  std::unique_ptr<test_support::fresh_root> root_;
};

}  // namespace

int main(int argc, char **argv) {
  int exit_code = 0;
  if (test_support::dispatch_child(argc, argv, exit_code)) return exit_code;
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new fresh_root_listener);
  return RUN_ALL_TESTS();
}
