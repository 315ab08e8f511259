/*
 * Loads the effects library from a given folder once and remembers that it did. A call checks the
 * folder, then the file, then loads it, and each failing step leaves its own error text and
 * returns false. Only a complete load sets the flag, so a failed call can be repeated, even with
 * another folder.
 */
#include "core/effects/gpupixel_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "platform/dynamic_library_i.h"

namespace core::beauty {

gpupixel_library &gpupixel_library::instance() {
  static gpupixel_library library;
  return library;
}

bool gpupixel_library::load(const QString &dir) {
  // Once loaded, the folder argument is ignored: a later call with a different path still returns
  // true.
  if (loaded_) return true;
  const QString folder = QDir::cleanPath(dir);
  if (!QFileInfo(folder).isDir()) {
    last_error_ = QStringLiteral("gpupixel 目录不存在: %1").arg(folder);
    return false;
  }
  const QString candidates[] = {QStringLiteral("libgpupixel.dll")};
  QString file_name;
  for (const QString &candidate : candidates) {
    if (QFileInfo::exists(QDir(folder).filePath(candidate))) {
      file_name = candidate;
      break;
    }
  }
  if (file_name.isEmpty()) {
    last_error_ = QStringLiteral("未找到 GPUPixel 动态库: %1").arg(folder);
    return false;
  }
  QCoreApplication::addLibraryPath(folder);
  // The library's own dependencies are looked for beside it. It stays loaded for the process's life.
  const auto library = platform::make_dynamic_library();
  if (!library->load(QDir(folder).filePath(file_name))) {
    last_error_ = QStringLiteral("加载 %1 失败: %2").arg(file_name, library->error_text());
    return false;
  }
  // Must come before the local handle object goes out of scope, as the library has to outlast it.
  library->keep_loaded();
  loaded_ = true;
  last_error_.clear();
  return true;
}

}  // namespace core::beauty
