// A shared library that the program loads at run time by its full path. The platform implements
// it; make_dynamic_library() gives an object that has loaded nothing yet.
#pragma once

#include <QString>

#include <memory>

namespace platform {

class dynamic_library_i {
 public:
  // Unloads the library unless keep_loaded() was called.
  virtual ~dynamic_library_i() = default;
  // Loads the file; its folder becomes the process's library search folder for good, so the
  // libraries it needs are found beside it. On failure error_text() gives the reason and a
  // later call may try again.
  virtual bool load(const QString &path) = 0;
  virtual bool is_loaded() const = 0;
  // Leaves the loaded library in the process until the process ends, also once this object is gone.
  virtual void keep_loaded() = 0;
  virtual QString error_text() const = 0;
};

std::unique_ptr<dynamic_library_i> make_dynamic_library();

}  // namespace platform
