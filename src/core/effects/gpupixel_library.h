// The effects library file, loaded by path from the folder the root search found, once per
// process and never unloaded.
#pragma once

#include <QString>

namespace core::beauty {

class gpupixel_library {
 public:
  static gpupixel_library &instance();

  // True when loaded, now or before; on failure last_error says why and a later call tries again.
  bool load(const QString &dir);
  bool is_loaded() const { return loaded_; }
  QString last_error() const { return last_error_; }

 private:
  bool loaded_ = false;
  QString last_error_;
};

}  // namespace core::beauty
