// The folder that holds the emulated machine's state.
#include "internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern "C" const char *compat_root(void) {
  static thread_local std::string root;
  const char *env = getenv("COMPAT_ROOT");
  if (env && *env) {
    root = env;
  } else {
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    std::string base = (runtime && *runtime) ? runtime : "/tmp";
    root = base + "/compat-" + std::to_string(getuid());
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // Most compat calls ask for the root: create its folders only when it is new or has gone, not
  // with a mkdir per path component on every call.
  static thread_local std::string made;
  struct stat st;
  if (root != made || stat(root.c_str(), &st) != 0) {
    if (compat::make_folders(root, compat::private_folder_mode)) made = root;
  }
  return root.c_str();
}
