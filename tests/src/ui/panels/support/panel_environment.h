// What a panel test needs around its panel: the application's CJK font, the settings folder under
// the test's own root, and the real view model over the view-model tests' fake device manager
// (which records every command the panel sends, in order).
#pragma once

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QString>

#include <cstdlib>
#include <memory>

#include "fake_device_manager.h"
#include "viewmodels/camera_view_model.h"

namespace panel_test {

inline const QString cjk_font_family = QStringLiteral("WenQuanYi Micro Hei");

// Makes the CJK font the application font, as the application does; false when it is missing.
inline bool use_cjk_application_font() {
  QFont font(cjk_font_family);
  QApplication::setFont(font);
  return QFontInfo(QApplication::font()).family() == cjk_font_family;
}

// Settings (config.ini) under COMPAT_ROOT, so tests never see each other's files.
inline void use_fresh_settings_folder() {
  qputenv("XDG_DATA_HOME", (QString::fromLocal8Bit(std::getenv("COMPAT_ROOT")) + "/share").toLocal8Bit());
}

// The view model over a fake device manager, with the calls of its construction forgotten.
struct fake_camera {
  fake_camera()
      : manager(std::make_shared<fake_device_manager>()), model(std::make_unique<camera_view_model>(manager)) {
    manager->calls.clear();
  }
  // The commands sent since the last call, and forgets them.
  QStringList take_calls() {
    QStringList taken = manager->calls;
    manager->calls.clear();
    return taken;
  }

  std::shared_ptr<fake_device_manager> manager;
  std::unique_ptr<camera_view_model> model;
};

}  // namespace panel_test
