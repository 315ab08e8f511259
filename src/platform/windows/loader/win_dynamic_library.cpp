// Run-time loading through the Windows loader: the full path is loaded with the library's own
// folder searched first for its dependencies (no change to the process's search path).
#include "platform/dynamic_library_i.h"

#include <windows.h>

#include <QDir>
#include <QFileInfo>

namespace platform {
namespace {

class win_dynamic_library final : public dynamic_library_i {
 public:
  ~win_dynamic_library() override {
    if (module_ != nullptr && !kept_) FreeLibrary(module_);
  }

  bool load(const QString &path) override {
    if (module_ != nullptr) return true;
    // The search flags below need a full path.
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    module_ = LoadLibraryExW(reinterpret_cast<LPCWSTR>(native.utf16()), nullptr,
                             LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module_ == nullptr) {
      error_ = QStringLiteral("LoadLibraryExW error %1").arg(GetLastError());
      return false;
    }
    error_.clear();
    return true;
  }

  bool is_loaded() const override { return module_ != nullptr; }
  void keep_loaded() override { kept_ = module_ != nullptr; }
  QString error_text() const override { return error_; }

 private:
  HMODULE module_ = nullptr;
  bool kept_ = false;
  QString error_;
};

}  // namespace

std::unique_ptr<dynamic_library_i> make_dynamic_library() { return std::make_unique<win_dynamic_library>(); }

}  // namespace platform
