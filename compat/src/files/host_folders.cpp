// Making host folders with their parents.
#include "internal.h"

#include <sys/stat.h>

#include <cerrno>

namespace compat {

// Makes each prefix in turn, "/a" then "/a/b" for "/a/b"; a name that exists counts as made, other
// failures stop it.
bool make_folders(const std::string &host_path, mode_t mode) {
  for (size_t i = 1; i <= host_path.size(); ++i) {
    if (i != host_path.size() && host_path[i] != '/') continue;
    std::string part = host_path.substr(0, i);
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace compat
