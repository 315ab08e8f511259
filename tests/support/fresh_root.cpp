#include "fresh_root.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace test_support {

fresh_root::fresh_root() {
  std::string base = std::filesystem::temp_directory_path().string() + "/compat-test-XXXXXX";
  if (!mkdtemp(base.data())) {
    perror("mkdtemp");
    abort();
  }
  path_ = base;
  setenv("COMPAT_ROOT", path_.c_str(), 1);
}

fresh_root::~fresh_root() {
  if (keep_) {
    fprintf(stderr, "kept COMPAT_ROOT %s\n", path_.c_str());
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace test_support
