// The view model over a fake device manager, with the settings file under the test's own root.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMetaMethod>
#include <QSettings>
#include <QSignalSpy>
#include <QVariant>
#include <cstdlib>
#include <memory>
#include <ostream>

#include "fake_device_manager.h"
#include "viewmodels/camera_view_model.h"

inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace vm_test {

inline QCoreApplication &application() {
  static const bool no_glib = qputenv("QT_NO_GLIB", "1");
  (void)no_glib;
  static int argc = 1;
  static char name[] = "viewmodels_tests";
  static char *argv[] = {name, nullptr};
  static QCoreApplication *app = new QCoreApplication(argc, argv);
  return *app;
}

inline platform::resolution_info_s offered(int width, int height, QList<int> rates) {
  return {QSize(width, height), rates};
}

class view_model_test : public testing::Test {
 protected:
  void SetUp() override {
    application();
    root_ = QString::fromLocal8Bit(std::getenv("COMPAT_ROOT"));
    data_ = root_ + "/share";
    qputenv("XDG_DATA_HOME", data_.toLocal8Bit());
    // The default record and snapshot folders lie under the home folder.
    qputenv("HOME", root_.toLocal8Bit());
    qunsetenv("XDG_VIDEOS_DIR");
    qunsetenv("XDG_PICTURES_DIR");
    qputenv("XDG_CONFIG_HOME", (root_ + "/config").toLocal8Bit());
    manager_ = std::make_shared<fake_device_manager>();
  }

  QString settings_path() const { return data_ + "/VelkClient/config.ini"; }
  // Writes keys before the view model exists.
  void preset(const QString &key, const QVariant &value) const {
    QDir().mkpath(data_ + "/VelkClient");
    QSettings settings(settings_path(), QSettings::IniFormat);
    settings.setValue(key, value);
  }
  QVariant stored(const QString &key) const {
    QSettings settings(settings_path(), QSettings::IniFormat);
    return settings.value(key);
  }
  // A view model on the fake manager, with the construction's calls forgotten.
  std::unique_ptr<camera_view_model> make_model() {
    auto model = std::make_unique<camera_view_model>(manager_);
    manager_->calls.clear();
    return model;
  }

  QString root_;
  QString data_;
  std::shared_ptr<fake_device_manager> manager_;
};

// Every signal a view model emits, as text in emission order: "name(arg,arg)" with bools as
// true/false, numbers and texts as they read, other records by their type name.
class signal_log : public QObject {
 public:
  explicit signal_log(camera_view_model &model);
  int qt_metacall(QMetaObject::Call call, int id, void **args) override;
  QStringList take() {
    QStringList taken = entries;
    entries.clear();
    return taken;
  }
  QStringList entries;

 private:
  QList<QMetaMethod> signals_;
};

}  // namespace vm_test
