// Single keys of the application's settings file, "config.ini" in the folder "VelkClient" of
// the generic data location (INI format). Each call opens the file, does its one operation and
// closes it, so a written value is on disk when set_value returns. Code that needs groups,
// arrays or many keys opens the same file itself with open_settings() and passes every key and
// group name through settings_key().
#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

namespace app_config {

// The stored value of the key ("group/entry"), or the default when it is absent or unreadable.
QVariant value(const QString &key, const QVariant &default_value = QVariant());
// Stores the value under the key; failures are not reported.
void set_value(const QString &key, const QVariant &value);

// The data folder (created when missing) and the settings file in it.
QString data_folder();
QString settings_file_path();

// A settings object on the settings file in its format (the data folder is created when missing).
std::unique_ptr<QSettings> open_settings();

// Why the settings file cannot be read ("format error", "access error"), for the log; empty when it
// reads or does not exist yet. Callers are never told: every key of such a file takes its default.
// Qt reads a file once per process while it is unchanged, and only that first read reports its
// errors: call this before anything else in the process reads the file.
QString file_problem();

// The spelling under which a key or group name is read back after a restart. Qt's INI format writes
// a top-level group named "general" in any letter case as [%General], which it reads back as
// "General", and keys are compared case-sensitively outside Windows: "general/autoStart" written by
// one run would be absent for the next. Every such group is therefore spelled "General"; all other
// names are kept as they are.
QString settings_key(const QString &key);

}  // namespace app_config
