// Main of a Qt Test program: the test class runs on a fresh emulated machine with Qt's offscreen
// platform, and "--child=ROLE" runs a registered child role instead.
#pragma once

#include <QApplication>
#include <QTest>

#include <cstdlib>

#include "child_process.h"
#include "fresh_root.h"

#define SUITE_QTEST_MAIN(test_class)                                             \
  int main(int argc, char **argv) {                                              \
    int child_exit = 0;                                                          \
    if (test_support::dispatch_child(argc, argv, child_exit)) return child_exit; \
    setenv("QT_QPA_PLATFORM", "offscreen", 0);                                   \
    test_support::fresh_root root;                                               \
    QApplication app(argc, argv);                                                \
    test_class test;                                                             \
    int failed = QTest::qExec(&test, argc, argv);                                \
    if (failed && getenv("KEEP_COMPAT_ROOT")) root.keep();                       \
    return failed;                                                               \
  }
