// A fresh emulated machine: a new, empty COMPAT_ROOT folder for as long as the object lives.
#pragma once

#include <string>

namespace test_support {

// The host's temporary folder as the test program found it, before any machine replaced it: a
// place for what lives as long as the test program, beyond one test's machine.
const std::string &host_temp_folder();

class fresh_root {
 public:
  fresh_root();
  ~fresh_root();
  fresh_root(const fresh_root &) = delete;
  fresh_root &operator=(const fresh_root &) = delete;

  const std::string &path() const { return path_; }
  // Keeps the folder after the object goes (when a test failed and KEEP_COMPAT_ROOT is set).
  void keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

}  // namespace test_support
