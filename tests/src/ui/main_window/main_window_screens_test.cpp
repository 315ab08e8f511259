// The shell's windows on a 96-DPI and a 144-DPI screen side by side (offscreen, screens from a
// JSON file, Qt's own scaling off): the main window keeps its logical size and docks at the right
// edge of whichever screen it is on, and on both screens every visible text of the main, settings
// and connection-help windows is in its font and fits. Pictures of each go to artifacts/.
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QWindow>

#include "frm_con_help.h"
#include "frm_main.h"
#include "frm_settings.h"
#include "input_events.h"
#include "platform/windows/controls/win_hal_registration.h"
#include "qtest_main.h"
#include "register_resources.h"
#include "shell_test_support.h"
#include "visible_text_check.h"

namespace {

// Runs during static initialisation, before main, because Qt reads both variables while the
// application object is being built; setting them in initTestCase would come too late. The last
// argument of setenv overwrites whatever the environment already holds.
const bool screens_configured = [] {
  setenv("QT_QPA_PLATFORM", "offscreen:configfile=" UI_TEST_SCREENS_JSON, 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  return true;
}();

// Gives nullptr when no screen has that name, so the names used below must match those in the JSON
// file.
QScreen *screen_named(const QString &name) {
  for (QScreen *screen : QGuiApplication::screens())
    if (screen->name() == name) return screen;
  return nullptr;
}

// The window must have been shown first: windowHandle() is null until the native window exists.
// The position is 20 pixels in from the screen's own corner, in desktop coordinates, so it differs
// between the two screens.
void put_on(QWidget *window, QScreen *screen) {
  window->windowHandle()->setScreen(screen);
  window->move(screen->availableGeometry().topLeft() + QPoint(20, 20));
}

// Joins both checks into one list; empty means that no text failed either.
QStringList text_problems(QWidget *window) {
  return panel_test::texts_with_missing_glyphs(window) + panel_test::texts_that_do_not_fit(window);
}

}  // namespace

class main_window_screens_test : public QObject {
  Q_OBJECT

  QTemporaryDir home;

 private slots:
  void initTestCase() {
    QVERIFY(screens_configured);
    // The offscreen platform offers a single screen unless configured, so two of them show that
    // the JSON file was read.
    QCOMPARE(QGuiApplication::screens().size(), 2);
    register_application_resources();
    platform::register_hal_platform_creators();
    shell_test::use_data_home(home);
    QVERIFY(shell_test::use_cjk_font());
    QApplication::setQuitOnLastWindowClosed(false);
  }

  void the_main_window_keeps_its_logical_size_docked_right_on_each_screen() {
    frm_main window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScreen *primary = QGuiApplication::primaryScreen();
    // Takes whichever screen is not the primary one, so the test holds for either order in the
    // JSON file.
    QScreen *other = primary == screen_named("dense") ? screen_named("standard") : screen_named("dense");
    // Worked out from the screen's DPI: 96 gives scale 1 and 360 x 650, 144 gives 1.5 and 540 x
    // 975.
    const auto expected_size = [](QScreen *screen) {
      const double scale = screen->logicalDotsPerInch() / 96.0;
      return QSize(qRound(360 * scale), qRound(650 * scale));
    };
    const auto verify_docked = [&](QScreen *screen) {
      QTRY_COMPARE(window.size(), expected_size(screen));
      const QRect area = screen->availableGeometry();
      QCOMPARE(window.frameGeometry().right(), area.right());
      QVERIFY(qAbs(window.frameGeometry().center().y() - area.center().y()) <= 1);
    };
    // It opens on the primary screen, sized for that screen.
    QCOMPARE(window.screen(), primary);
    verify_docked(primary);
    window.windowHandle()->setScreen(other);
    verify_docked(other);
    // Going back must restore the first size exactly, which a size scaled from the previous one
    // could miss through rounding.
    window.windowHandle()->setScreen(primary);
    verify_docked(primary);
  }

  void every_window_shows_its_texts_whole_at_96_and_144_dpi_data() {
    QTest::addColumn<QString>("screen");
    QTest::newRow("96 dpi") << "standard";
    QTest::newRow("144 dpi") << "dense";
  }

  void every_window_shows_its_texts_whole_at_96_and_144_dpi() {
    QFETCH(QString, screen);
    QScreen *target = screen_named(screen);
    // Part of the picture names, so that the two rows do not overwrite each other's files.
    const QString dpi = QString::number(qRound(target->logicalDotsPerInch()));

    frm_main main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    put_on(&main, target);
    // Lets the pending move, resize and layout events run before the texts are measured.
    QCoreApplication::processEvents();
    QStringList problems = text_problems(&main);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    panel_test::save_picture(&main, "main_window_start_page_" + dpi + "dpi");
    auto *pages = main.findChild<QStackedWidget *>("stackedWidget");
    pages->setCurrentIndex(1);
    QCoreApplication::processEvents();
    problems = text_problems(&main);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    panel_test::save_picture(&main, "main_window_device_page_" + dpi + "dpi");

    frm_settings settings;
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    put_on(&settings, target);
    auto *stack = settings.findChild<QStackedWidget *>("contentStack");
    // Listed in the order of the stack's pages, since button i must lead to page i. The loop runs
    // to the stack's count, so a new page needs its button here too.
    const char *buttons[] = {"navGeneral", "navVideo", "navUpgrade", "navAbout"};
    for (int i = 0; i < stack->count(); ++i) {
      settings.findChild<QPushButton *>(buttons[i])->click();
      QCOMPARE(stack->currentIndex(), i);
      QCoreApplication::processEvents();
      problems = text_problems(&settings);
      QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
      panel_test::save_picture(&settings, QStringLiteral("settings_page%1_%2dpi").arg(i).arg(dpi));
    }

    frm_con_help help;
    help.show();
    QVERIFY(QTest::qWaitForWindowExposed(&help));
    put_on(&help, target);
    QCoreApplication::processEvents();
    problems = text_problems(&help);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    panel_test::save_picture(&help, "connection_help_" + dpi + "dpi");
  }
};

SUITE_QTEST_MAIN(main_window_screens_test)
#include "main_window_screens_test.moc"
