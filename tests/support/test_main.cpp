// Test main of every GoogleTest program: each test runs on a fresh emulated machine (its own
// COMPAT_ROOT), and "--child=ROLE" runs a registered child role instead of the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "child_process.h"

namespace {

class fresh_root_listener : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo &) override {
    std::string base = std::filesystem::temp_directory_path().string() + "/compat-test-XXXXXX";
    if (!mkdtemp(base.data())) {
      perror("mkdtemp");
      abort();
    }
    root_ = base;
    setenv("COMPAT_ROOT", root_.c_str(), 1);
  }
  void OnTestEnd(const testing::TestInfo &info) override {
    if (getenv("KEEP_COMPAT_ROOT") && info.result()->Failed()) {
      fprintf(stderr, "kept COMPAT_ROOT %s\n", root_.c_str());
      return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  std::string root_;
};

}  // namespace

int main(int argc, char **argv) {
  int exit_code = 0;
  if (test_support::dispatch_child(argc, argv, exit_code)) return exit_code;
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new fresh_root_listener);
  return RUN_ALL_TESTS();
}
