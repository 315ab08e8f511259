// One QCoreApplication for a GoogleTest program whose tests need an event loop.
#pragma once

#include <QCoreApplication>

namespace core_test {

inline QCoreApplication &application() {
  static int argc = 1;
  static char name[] = "core_tests";
  static char *argv[] = {name, nullptr};
  static QCoreApplication *app = new QCoreApplication(argc, argv);
  return *app;
}

}  // namespace core_test
