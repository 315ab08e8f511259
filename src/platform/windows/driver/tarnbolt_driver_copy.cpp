// Recursive copy of the driver package into the staging folder.
#include "platform/windows/driver/tarnbolt_driver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarnbolt_driver {

bool copy_directory(const QString &source, const QString &target) {
  QDir source_dir(source);
  if (!source_dir.exists()) return false;
  if (!QDir().mkpath(target)) return false;
  // Without QDir::Hidden and QDir::System those entries are left out.
  const QFileInfoList entries =
      source_dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
  for (const QFileInfo &entry : entries) {
    const QString target_path = target + "/" + entry.fileName();
    if (entry.isDir()) {
      if (!copy_directory(entry.filePath(), target_path)) return false;
    } else if (!QFile::copy(entry.filePath(), target_path)) {
      return false;
    }
  }
  return true;
}

}  // namespace tarnbolt_driver
