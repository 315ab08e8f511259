#include "devhost/root_watch.h"

#include <sys/stat.h>

namespace devhost {

// The folder's identity is kept, so a root removed and made again by someone else counts as gone.
root_watch::root_watch(std::string root) : root_(std::move(root)) {
  struct stat info {};
  if (stat(root_.c_str(), &info) == 0) {
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
}

bool root_watch::gone() const {
  struct stat info {};
  if (stat(root_.c_str(), &info) != 0) return true;
  return info.st_dev != device_ || info.st_ino != inode_;
}

}  // namespace devhost
