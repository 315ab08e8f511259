// The tray icon's menu and activation: entries above the exit entry in the order added, the quit
// guard deciding whether the application quits, and the double click toggling the main window.
#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>

#include "app_tray.h"
#include "qtest_main.h"

namespace {

// Flattens the menu into one list, top to bottom, with "--" for a separator, so a single
// comparison checks both contents and order.
QStringList menu_texts(const QMenu *menu) {
  QStringList texts;
  for (const QAction *action : menu->actions())
    texts.append(action->isSeparator() ? QStringLiteral("--") : action->text());
  return texts;
}

// Emits the icon's own signal, so the tray's reaction can be tested without a desktop tray or a
// real mouse.
void activate(app_tray &tray, QSystemTrayIcon::ActivationReason reason) { emit tray.tray_icon()->activated(reason); }

// Runs the event loop until the exit entry's quit ends it, or 2 s pass; true when quit ended it.
bool quits_after(QAction *exit_action) {
  // The trigger waits for the event loop: a quit before exec() would have no effect, and the loop
  // would then run until the guard timer fires.
  QTimer::singleShot(0, exit_action, &QAction::trigger);
  QTimer guard;
  bool timed_out = false;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&timed_out] {
    timed_out = true;
    QCoreApplication::exit(1);
  });
  guard.start(2000);
  QCoreApplication::exec();
  // The flag decides, not the exit code. A refused quit therefore takes the full 2 s before this
  // returns false.
  return !timed_out;
}

}  // namespace

class app_tray_test : public QObject {
  Q_OBJECT

 private slots:
  void entries_appear_in_order_above_the_exit_entry_and_separators_before_later_ones() {
    app_tray tray;
    // The exit entry is there from construction, before anything is added.
    QCOMPARE(menu_texts(tray.menu()), QStringList({QStringLiteral("退出程序")}));
    int opened = 0;
    tray.add_action(QStringLiteral("打开主窗口"), [&opened] { ++opened; });
    tray.add_action(QStringLiteral("打开设置"), {});
    tray.insert_separator();
    QAction *late = tray.add_action(QStringLiteral("later"), {});
    QCOMPARE(menu_texts(tray.menu()),
             QStringList({QStringLiteral("打开主窗口"), QStringLiteral("打开设置"), QStringLiteral("--"),
                          QStringLiteral("later"), QStringLiteral("退出程序")}));
    // Only the first entry has a function that counts, so triggering it and then the empty one
    // must leave opened at 1.
    tray.menu()->actions().first()->trigger();
    late->trigger();  // an entry without a function does nothing
    QCOMPARE(opened, 1);
    QVERIFY(tray.menu()->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(tray.menu()->testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(!tray.tray_icon()->isVisible());
  }

  void a_guard_that_refuses_keeps_the_application_running_and_a_later_guard_replaces_it() {
    app_tray tray;
    QSignalSpy quit_requested(&tray, &app_tray::quit_requested);
    int asked = 0;
    tray.set_quit_guard([&asked] {
      ++asked;
      return false;
    });
    // The exit entry stays last because other entries go above it, so last() finds it.
    QVERIFY(!quits_after(tray.menu()->actions().last()));
    QCOMPARE(asked, 1);
    QCOMPARE(quit_requested.count(), 0);

    tray.set_quit_guard([] { return true; });
    QVERIFY(quits_after(tray.menu()->actions().last()));
    QCOMPARE(quit_requested.count(), 1);
    // Still 1 after the second attempt: the new guard took the first one's place instead of being
    // asked along with it.
    QCOMPARE(asked, 1);
  }

  void without_a_guard_the_exit_entry_quits() {
    app_tray tray;
    QSignalSpy quit_requested(&tray, &app_tray::quit_requested);
    QVERIFY(quits_after(tray.menu()->actions().last()));
    QCOMPARE(quit_requested.count(), 1);
  }

  void double_click_hides_a_shown_window_and_shows_a_hidden_or_minimised_one() {
    app_tray tray;
    QSignalSpy double_clicked(&tray, &app_tray::double_clicked);
    QSignalSpy clicked(&tray, &app_tray::clicked);
    activate(tray, QSystemTrayIcon::DoubleClick);  // no window yet: only the signal
    QCOMPARE(double_clicked.count(), 1);

    QWidget window;
    tray.set_main_window(&window);
    window.show();
    activate(tray, QSystemTrayIcon::DoubleClick);
    QVERIFY(!window.isVisible());
    activate(tray, QSystemTrayIcon::DoubleClick);
    QVERIFY(window.isVisible());
    // Qt counts a minimised window as visible, so a toggle that looked at isVisible() alone would
    // hide it here instead of restoring it.
    window.showMinimized();
    QVERIFY(window.isMinimized());
    activate(tray, QSystemTrayIcon::DoubleClick);
    QVERIFY(window.isVisible());
    QVERIFY(!window.isMinimized());
    // One double click without a window plus three with it make 4.
    QCOMPARE(double_clicked.count(), 4);

    // Of these three reasons only Trigger counts as a click; none of them may toggle the window.
    activate(tray, QSystemTrayIcon::Trigger);
    activate(tray, QSystemTrayIcon::Context);
    activate(tray, QSystemTrayIcon::MiddleClick);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(double_clicked.count(), 4);
    QVERIFY(window.isVisible());
  }
};

SUITE_QTEST_MAIN(app_tray_test)
#include "app_tray_test.moc"
