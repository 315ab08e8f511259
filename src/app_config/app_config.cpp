#include "app_config.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace app_config {

QString data_folder() {
  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/VelkClient");
  QDir dir(folder);
  if (!dir.exists()) dir.mkpath(QStringLiteral("."));
  return folder;
}

QString settings_file_path() { return data_folder() + QStringLiteral("/config.ini"); }

QVariant value(const QString &key, const QVariant &default_value) {
  QSettings settings(settings_file_path(), QSettings::IniFormat);
  return settings.value(key, default_value);
}

void set_value(const QString &key, const QVariant &value) {
  QSettings settings(settings_file_path(), QSettings::IniFormat);
  settings.setValue(key, value);
}

}  // namespace app_config
