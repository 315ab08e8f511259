// Single keys of the application's settings file, "config.ini" in the folder "VelkClient" of
// the generic data location (INI format). Each call opens the file, does its one operation and
// closes it, so a written value is on disk when set_value returns. Code that needs groups,
// arrays or many keys opens the same file itself: settings_file_path(), INI format.
#pragma once

#include <QString>
#include <QVariant>

namespace app_config {

// The stored value of the key ("group/entry"), or the default when it is absent or unreadable.
QVariant value(const QString &key, const QVariant &default_value = QVariant());
// Stores the value under the key; failures are not reported.
void set_value(const QString &key, const QVariant &value);

// The data folder (created when missing) and the settings file in it.
QString data_folder();
QString settings_file_path();

}  // namespace app_config
