// One QApplication for the whole test program, on Qt's offscreen platform; the compat bridge
// gives its top-level widgets compat windows.
#pragma once

#include <QApplication>

namespace platform_test {

inline QApplication &application() {
  static int argc = 1;
  static char name[] = "platform_adapter_tests";
  static char *argv[] = {name, nullptr};
  static QApplication *app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace platform_test
