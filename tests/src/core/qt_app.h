// One QCoreApplication for a GoogleTest program whose tests need an event loop.
#pragma once

#include <QCoreApplication>

namespace core_test {

inline QCoreApplication &application() {
  // Qt's own event dispatcher: the GLib one wakes threads through a library that thread checkers
  // cannot see into.
  static const bool no_glib = qputenv("QT_NO_GLIB", "1");
  (void)no_glib;
  static int argc = 1;
  static char name[] = "core_tests";
  static char *argv[] = {name, nullptr};
  static QCoreApplication *app = new QCoreApplication(argc, argv);
  return *app;
}

}  // namespace core_test
