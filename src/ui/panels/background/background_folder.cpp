/*
 * Locates the folder of the user's pictures and lets deletion through only after the containment
 * check, which creates the folder first if needed.
 */
#include "background_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app_config/app_config.h"

namespace background_folder {

QString path() {
  const QString folder = QDir::fromNativeSeparators(app_config::data_folder()) + QStringLiteral("/backgrounds");
  QDir().mkpath(folder);
  return folder;
}

bool holds(const QString &file) {
  const QFileInfo info(file);
  if (file.isEmpty() || !info.isFile()) return false;
  const QString folder = QFileInfo(path()).canonicalFilePath();
  const QString canonical = info.canonicalFilePath();
  // The added slash keeps out siblings: "/data/backgrounds2/a.png" starts with "/data/backgrounds"
  // but not with "/data/backgrounds/".
  return !folder.isEmpty() && canonical.startsWith(folder + QLatin1Char('/'));
}

bool remove(const QString &file) { return holds(file) && QFile::remove(file); }

}  // namespace background_folder
