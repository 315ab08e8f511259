// Run-time loading of a library by its full path. The library's folder becomes the process's
// DLL search folder (it stays set for the rest of the process), so the libraries it needs are
// found beside it; the file itself is loaded through Qt, whose error text explains a failure.
#include "platform/dynamic_library_i.h"

#include <windows.h>

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace platform {
namespace {

class win_dynamic_library final : public dynamic_library_i {
 public:
  ~win_dynamic_library() override {
    if (library_.isLoaded() && !kept_) library_.unload();
  }

  bool load(const QString &path) override {
    if (library_.isLoaded()) return true;
    const QFileInfo file(path);
    SetDllDirectoryW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(file.absolutePath()).utf16()));
    library_.setFileName(file.absoluteFilePath());
    if (!library_.load()) {
      error_ = library_.errorString();
      return false;
    }
    error_.clear();
    return true;
  }

  bool is_loaded() const override { return library_.isLoaded(); }
  void keep_loaded() override { kept_ = library_.isLoaded(); }
  QString error_text() const override { return error_; }

 private:
  QLibrary library_;
  bool kept_ = false;
  QString error_;
};

}  // namespace

std::unique_ptr<dynamic_library_i> make_dynamic_library() { return std::make_unique<win_dynamic_library>(); }

}  // namespace platform
