#include "app_config.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace app_config {

namespace {

// The one group name Qt's INI format does not read back as it was written.
constexpr QLatin1StringView general_group{"general"};
constexpr QLatin1StringView general_as_read{"General"};

}  // namespace

QString data_folder() {
  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/VelkClient");
  QDir dir(folder);
  if (!dir.exists()) dir.mkpath(QStringLiteral("."));
  return folder;
}

QString settings_file_path() { return data_folder() + QStringLiteral("/config.ini"); }

std::unique_ptr<QSettings> open_settings() {
  return std::make_unique<QSettings>(settings_file_path(), QSettings::IniFormat);
}

QString file_problem() {
  QSettings settings(settings_file_path(), QSettings::IniFormat);
  settings.allKeys();  // the file is read on the first access, and only then is its status known
  switch (settings.status()) {
    case QSettings::NoError: return {};
    case QSettings::AccessError: return QStringLiteral("access error");
    case QSettings::FormatError: return QStringLiteral("format error");
  }
  return QStringLiteral("unknown error");
}

QString settings_key(const QString &key) {
  // Qt drops leading slashes of a key; the first group starts after them.
  qsizetype start = 0;
  while (start < key.size() && key.at(start) == u'/') ++start;
  qsizetype end = key.indexOf(u'/', start);
  if (end < 0) end = key.size();
  if (end - start != general_group.size()) return key;
  if (QStringView(key).mid(start, end - start).compare(general_group, Qt::CaseInsensitive) != 0) return key;
  QString spelled = key;
  spelled.replace(start, general_group.size(), general_as_read);
  return spelled;
}

QVariant value(const QString &key, const QVariant &default_value) {
  QSettings settings(settings_file_path(), QSettings::IniFormat);
  return settings.value(settings_key(key), default_value);
}

void set_value(const QString &key, const QVariant &value) {
  QSettings settings(settings_file_path(), QSettings::IniFormat);
  settings.setValue(settings_key(key), value);
}

}  // namespace app_config
