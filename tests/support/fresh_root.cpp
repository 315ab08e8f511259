#include "fresh_root.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace test_support {

const std::string &host_temp_folder() {
  static const std::string folder = std::filesystem::temp_directory_path().string();
  return folder;
}

namespace {

// The per-user folders that programs on the host side use besides the machine root (Qt's temporary
// files and shared-memory keys, the data and configuration folders) belong to the machine too, so
// two tests running at once never meet there.
const char *const per_machine_folders[][2] = {{"TMPDIR", "tmp"},
                                              {"XDG_DATA_HOME", "xdg/data"},
                                              {"XDG_CONFIG_HOME", "xdg/config"},
                                              {"XDG_CACHE_HOME", "xdg/cache"}};

}  // namespace

fresh_root::fresh_root() {
  std::string base = host_temp_folder() + "/compat-test-XXXXXX";
  if (!mkdtemp(base.data())) {
    perror("mkdtemp");
    abort();
  }
  path_ = base;
  setenv("COMPAT_ROOT", path_.c_str(), 1);
  for (const auto &[variable, folder] : per_machine_folders) {
    const std::filesystem::path inside = std::filesystem::path(path_) / folder;
    std::error_code ignored;
    std::filesystem::create_directories(inside, ignored);
    setenv(variable, inside.c_str(), 1);
  }
}

fresh_root::~fresh_root() {
  // The next machine is made beside this one, not inside it.
  setenv("TMPDIR", host_temp_folder().c_str(), 1);
  if (keep_) {
    fprintf(stderr, "kept COMPAT_ROOT %s\n", path_.c_str());
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace test_support
