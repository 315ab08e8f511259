// Whether the machine root the host serves still exists: tests remove their root when they end,
// and a host whose root is gone has nobody left to serve.
#pragma once

#include <string>

namespace devhost {

class root_watch {
 public:
  explicit root_watch(std::string root);
  bool gone() const;

 private:
  std::string root_;
  unsigned long long device_ = 0;
  unsigned long long inode_ = 0;
};

}  // namespace devhost
