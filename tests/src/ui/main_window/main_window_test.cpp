// The main window without cameras, offscreen: its place and size, the start page, the child
// windows it opens beside itself, the firmware-upgrade lock (driven by the upgrade page's two
// signals), the close modes, and a picture of the start page.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include "frm_con_help.h"
#include "frm_firmware_upgrade.h"
#include "frm_main.h"
#include "frm_settings.h"
#include "input_events.h"
#include "main_window_panels.h"
#include "platform/windows/controls/win_hal_registration.h"
#include "qtest_main.h"
#include "register_resources.h"
#include "shell_test_support.h"
#include "viewmodels/camera_view_model.h"
#include "visible_text_check.h"

namespace {

// Ends the whole program when the child is missing, so callers use the result without a null check
// and a renamed widget is reported by its name.
template <typename T>
T *child(QWidget *window, const char *name) {
  T *widget = window->findChild<T *>(QLatin1String(name));
  if (!widget) qFatal("no child %s", name);
  return widget;
}

// Hidden windows count as well, so a settings window that was closed but not deleted is still
// found. nullptr means that no window of the type exists any more.
template <typename T>
T *top_level() {
  for (QWidget *widget : QApplication::topLevelWidgets())
    if (auto *window = qobject_cast<T *>(widget)) return window;
  return nullptr;
}

// A close as the window system sends it (the user closing from the task bar, a log-off).
bool close_from_system(QWidget *window) {
  QCloseEvent event;
  // QWidget::close() sends an event without this mark; the mark is how a close handler tells the
  // system's request from the program's own.
  QSpontaneKeyEvent::setSpontaneous(&event);
  qApp->notify(window, &event);  // sendEvent would clear the mark
  // A close event starts out accepted, so false means that the window explicitly ignored it.
  return event.isAccepted();
}

// Goes through the settings button so that the page belongs to the settings window the main window
// itself created and listens to. Gives nullptr if either is missing.
frm_firmware_upgrade *open_upgrade_page(frm_main &window) {
  child<QPushButton>(&window, "btnSettings")->click();
  auto *settings = top_level<frm_settings>();
  return settings ? settings->findChild<frm_firmware_upgrade *>() : nullptr;
}

}  // namespace

// Each test builds its own main window on the stack, so its child windows, tray and view model do
// not reach the next test. What the tests do share is the data folder and the application object,
// which is why init() clears the settings file and a changed quit setting has to be put back.
class main_window_test : public QObject {
  Q_OBJECT

  QTemporaryDir home;

 private slots:
  void initTestCase() {
    register_application_resources();
    platform::register_hal_platform_creators();
    shell_test::use_data_home(home);
    QVERIFY(shell_test::use_cjk_font());
    // Closing the main window would otherwise end the test's own event loops.
    QApplication::setQuitOnLastWindowClosed(false);
  }

  // QtTest calls this before every test function and every data row, so a close mode or an effect
  // switch stored by one does not become the starting state of the next. A test that needs a
  // stored value has to write it itself.
  void init() { QFile::remove(app_config::settings_file_path()); }

  void it_opens_docked_at_the_right_edge_on_its_start_page() {
    frm_main window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.metaObject()->className(), "frm_main");
    QVERIFY(window.inherits("frm_base"));
    QCOMPARE(window.size(), QSize(360, 650));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(window.frameGeometry().right(), area.right());
    // The centre of a rectangle is rounded to whole pixels, so an even and an odd height can put
    // the two centres one pixel apart.
    QVERIFY(qAbs(window.frameGeometry().center().y() - area.center().y()) <= 1);
    QCOMPARE(window.windowTitle(), QStringLiteral("弥瑟澄镜 Brivane"));
    QCOMPARE(child<QLabel>(&window, "customTitleLabel")->text(), QStringLiteral("弥瑟澄镜 Brivane"));
    auto *stack = child<QStackedWidget>(&window, "stackedWidget");
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("pageStart"));
    QCOMPARE(child<QLabel>(&window, "lblNoDeviceTitle")->text(), QStringLiteral("未发现设备"));
    QCOMPARE(child<QLabel>(&window, "lblNoDeviceSubtitle")->text(), QStringLiteral("请确认系统已接入设备"));
    auto *settings = child<QPushButton>(&window, "btnSettings");
    QVERIFY(settings->text().isEmpty());
    QCOMPARE(settings->toolTip(), QStringLiteral("打开设置"));
    QVERIFY(!child<QWidget>(&window, "logoLabel")->isVisible());
    QVERIFY(!child<QWidget>(&window, "dropdownContainer")->isVisible());
    // The first camera list (empty here) is counted in the drop-down head.
    auto *model = window.findChild<camera_view_model *>();
    QVERIFY(model);
    // The list is answered after the window is shown, hence the retry. The page is compared once
    // more afterwards, because an empty list must leave the start page in place.
    QTRY_COMPARE(child<QLabel>(&window, "lblDropdownHead")->text(), QStringLiteral("检测到 0 台设备"));
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("pageStart"));
  }

  void the_carousel_cycles_the_product_pictures_but_the_default_and_the_third_model() {
    QElapsedTimer clock;  // started before the carousel's timer
    clock.start();
    frm_main window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *carousel = child<QLabel>(&window, "lblCarousel");
    QVERIFY(QFile::exists(":/resources/product/C614.png"));
    // Which product picture the label shows, scaled as the carousel scales it.
    const auto shown_model = [carousel]() -> QString {
      // The label does not tell which file it shows, so each candidate is scaled to the shown size
      // and compared pixel by pixel. The aspect ratio can be ignored because the shown size
      // already carries it. Images of different formats never compare equal, hence the conversion.
      // An empty string means no picture yet, "?" one that matches none of the four.
      const QImage shown = carousel->pixmap().toImage();
      if (shown.isNull()) return {};
      for (const char *model : {"C614", "B717", "D473", "default"}) {
        const QPixmap source(QStringLiteral(":/resources/product/%1.png").arg(model));
        if (source.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation).toImage() ==
            shown.convertToFormat(source.toImage().format()))
          return QLatin1String(model);
      }
      return QStringLiteral("?");
    };
    const QString first = shown_model();
    QVERIFY2(first == "C614" || first == "B717", qPrintable(first));
    // The larger of the actual and the minimum size in each direction: a label of 100 x 30 with a
    // minimum of 200 x 20 gives 200 x 30.
    const QSize box = carousel->size().expandedTo(carousel->minimumSize());
    QVERIFY(carousel->pixmap().width() <= box.width() && carousel->pixmap().height() <= box.height());
    // Every 5000 ms the next one (a coarse timer may fire up to 5 % early).
    QTRY_VERIFY_WITH_TIMEOUT(shown_model() != first, 20000);
    // 4750 is 5000 less 5 %. As the clock started before the window was built, the measured time
    // can only be longer than the timer's own, so a slow start cannot fail this check.
    QVERIFY2(clock.elapsed() >= 4750, qPrintable(QString::number(clock.elapsed())));
    // With two pictures in the cycle the next one is always the other; the default picture or the
    // D473 here would mean that it was not left out.
    QCOMPARE(shown_model(), first == "C614" ? QStringLiteral("B717") : QStringLiteral("C614"));
  }

  void the_settings_and_help_windows_open_once_beside_the_main_window() {
    frm_main window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    child<QPushButton>(&window, "btnSettings")->click();
    auto *settings = top_level<frm_settings>();
    QVERIFY(settings && settings->isVisible());
    // Left of the main window, top-aligned, kept inside the screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const auto expected_left = [&](QWidget *child) {
      // With the main window at 1500 and a child 600 wide this gives 900; with the main window at
      // 400 it would be -200, so the screen's left edge is taken instead.
      return qMax(area.left(), window.frameGeometry().left() - child->frameGeometry().width());
    };
    QCOMPARE(settings->frameGeometry().left(), expected_left(settings));
    QCOMPARE(settings->frameGeometry().top(), window.frameGeometry().top());
    settings->move(10, 10);
    settings->close();
    // After the move and the close, a second click must bring back the same object where the user
    // left it. A window created anew would have another address or be placed beside the main
    // window again.
    child<QPushButton>(&window, "btnSettings")->click();
    QCOMPARE(top_level<frm_settings>(), settings);
    QCOMPARE(settings->pos(), QPoint(10, 10));  // placed only when created
    QVERIFY(settings->isVisible());

    child<QPushButton>(&window, "btnConnectHelp")->click();
    auto *help = top_level<frm_con_help>();
    QVERIFY(help && help->isVisible());
    QCOMPARE(help->frameGeometry().left(), expected_left(help));
    QCOMPARE(help->frameGeometry().top(), window.frameGeometry().top());
  }

  void the_upgrade_lock_ends_on_every_finish_success_or_failure_data() {
    QTest::addColumn<bool>("success");
    QTest::newRow("success") << true;
    QTest::newRow("failure") << false;
  }

  // The page's two signals stand for the whole upgrade, so the lock is tested without running a
  // tool. Both outcomes must unlock the window: if a failure left it locked, the user could no
  // longer close the program.
  void the_upgrade_lock_ends_on_every_finish_success_or_failure() {
    QFETCH(bool, success);
    frm_main window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *page = open_upgrade_page(window);
    QVERIFY(page);
    auto *model = window.findChild<camera_view_model *>();
    QSignalSpy stopped(model, &camera_view_model::all_activities_stopped);
    QSignalSpy released(model, &camera_view_model::camera_release_finished);

    emit page->upgrade_requested("/packages/fw.pkg");
    QVERIFY(!child<QPushButton>(&window, "btnPreview")->isEnabled());
    QVERIFY(!child<QPushButton>(&window, "btnSwitch")->isEnabled());
    // Compared without waiting, so the activities must have been stopped before the emit returns;
    // the release may arrive later and is waited for.
    QCOMPARE(stopped.count(), 1);
    QTRY_COMPARE(released.count(), 1);

    {
      // Must exist before the close, because the warning is shown from inside it. Its list holds
      // title and text joined by a bar, and the scope ends it before the second answerer below is
      // made.
      shell_test::message_box_answerer answerer;
      QVERIFY(!window.close());  // the title bar's close
      QVERIFY(window.isVisible());
      QCOMPARE(answerer.seen, QStringList{"提示|固件升级进行中，无法退出程序，请等待升级完成。"});
      QVERIFY(!close_from_system(&window));  // ignored without a message
      // Still the one message from the title bar's close: the system's close was refused without
      // adding another.
      QCOMPARE(answerer.seen.size(), 1);
    }

    // The buttons are checked straight after the emit, so the lock ends at once and does not wait
    // for the camera side, which restarts seconds later.
    emit page->upgrade_finished(success);
    QVERIFY(child<QPushButton>(&window, "btnPreview")->isEnabled());
    QVERIFY(child<QPushButton>(&window, "btnSwitch")->isEnabled());
    // A fresh answerer, so an empty list proves that this close asked nothing.
    shell_test::message_box_answerer answerer;
    QVERIFY(window.close());
    QVERIFY(answerer.seen.isEmpty());
  }

  void the_camera_side_restarts_three_seconds_after_an_upgrade() {
    frm_main window;
    window.show();
    auto *page = open_upgrade_page(window);
    auto *model = window.findChild<camera_view_model *>();
    emit page->upgrade_requested("/packages/fw.pkg");
    // Every scan from the end of the upgrade on, with its time. What the release sets going comes
    // at once; the restart's scan comes no sooner than three seconds later (a coarse timer may
    // fire up to 5 % early), however late a busy machine lets it come.
    QElapsedTimer since_finish;
    QList<qint64> scans;
    QObject listening;  // ends the connection before the list it fills
    connect(model, &camera_view_model::camera_list_changed, &listening, [&] { scans.append(since_finish.elapsed()); });
    // No events run between the connect and this line, so no scan can read a clock that has not
    // started. Starting it before the emit keeps the measured times from coming out shorter than
    // the real delay.
    since_finish.start();
    emit page->upgrade_finished(false);
    const auto restarted = [&] {
      // 2850 is 3000 less 5 %. A scan at 40 ms is recorded but does not count, one at 3010 ms
      // does; an empty list gives false, so the wait goes on.
      return std::any_of(scans.cbegin(), scans.cend(), [](qint64 ms) { return ms >= 2850; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(restarted(), 20000);
  }

  // Three windows in turn, each in its own scope so that it is gone before the next one is built:
  // the default mode, the tray mode set beforehand, and the mode changed while the window is open.
  void a_close_hides_to_the_tray_only_in_tray_mode_and_never_when_the_system_closes() {
    {
      frm_main window;  // "exit" mode by default
      window.show();
      QVERIFY(window.close());
      QVERIFY(window.isHidden());
    }
    app_config::set_value("general/closeMode", true);
    {
      frm_main window;
      window.show();
      // close() returns false because the event was ignored, although the window does disappear;
      // both checks are needed to tell hiding from refusing.
      QVERIFY(!window.close());  // hidden, not closed
      QVERIFY(window.isHidden());
      window.show();
      // Even in tray mode the system's close must be accepted, since a window that ignores it can
      // hold up a log-off.
      QVERIFY(close_from_system(&window));
    }
    app_config::set_value("general/closeMode", false);
    {
      // The settings window's choice applies at once.
      frm_main window;
      window.show();
      child<QPushButton>(&window, "btnSettings")->click();
      child<QRadioButton>(top_level<frm_settings>(), "rbCloseTray")->click();
      QVERIFY(!window.close());
      QVERIFY(window.isHidden());
      QVERIFY(top_level<frm_settings>()->isVisible());  // child windows stay while hidden to the tray
      window.show();
      child<QRadioButton>(top_level<frm_settings>(), "rbCloseExit")->click();
      QVERIFY(window.close());
      // Checked right after close() returns, with no event loop in between, so the settings window
      // must be deleted by then and not merely scheduled for deletion.
      QVERIFY(!top_level<frm_settings>());  // closed and deleted with the main window's close
    }
  }

  void the_panel_column_hosts_each_panel_on_a_black_background_in_form_order() {
    frm_main window;
    // Pairs each container's object name with the class of its panel, from top to bottom. The loop
    // below relies on this order, so a panel moved in the form has to move here too.
    const struct {
      const char *container;
      const char *panel_class;
    } column[] = {{"wgtSettingContainer", "frm_main_setting"},
                  {"ptzContainer", "frm_main_ptz"},
                  {"gestureContainer", "frm_main_gesture"},
                  {"beautyContainer", "frm_main_beauty"},
                  {"wgtBackGround", "frm_main_background"},
                  {"wgtEyeContact", "frm_main_eye_contact"},
                  {"wgtMoreSettingContainer", "frm_main_more_setting"}};
    auto *content = child<QWidget>(&window, "scrollContent");
    // Below any valid position, so the first container may sit at 0.
    int previous_y = -1;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Widgets on a page that is not showing may not have been laid out yet; without this and the
    // event pass below, their y positions would mean nothing.
    child<QStackedWidget>(&window, "stackedWidget")->setCurrentIndex(1);
    QCoreApplication::processEvents();
    for (const auto &entry : column) {
      auto *container = child<QWidget>(&window, entry.container);
      QVERIFY(container->y() > previous_y);
      previous_y = container->y();
      QWidget *panel = nullptr;
      // Only direct children, so that a widget nested deeper inside the panel cannot be taken for
      // it.
      for (QWidget *candidate : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (candidate->inherits(entry.panel_class)) panel = candidate;
      QVERIFY2(panel, entry.panel_class);
      QCOMPARE(panel->parentWidget(), container);
      for (QWidget *widget : {container, panel}) {
        // A QWidget subclass does not paint a style sheet's background by itself; without this
        // attribute the black would be set but not drawn.
        QVERIFY(widget->testAttribute(Qt::WA_StyledBackground));
        // The selector names the one object, which keeps the black from spreading to the child
        // widgets.
        QCOMPARE(widget->styleSheet(),
                 QStringLiteral("QWidget#%1 { background-color: #000000; }").arg(widget->objectName()));
      }
    }
    QVERIFY(content->testAttribute(Qt::WA_StyledBackground));
  }

  void the_gesture_section_disappears_while_the_panel_has_nothing_to_offer() {
    frm_main window;
    window.show();
    auto *gesture = window.findChild<frm_main_gesture *>();
    QVERIFY(gesture);
    auto *container = child<QWidget>(&window, "gestureContainer");
    emit gesture->menu_visibility_changed(false);
    // isHidden() and not isVisible(): the device page is not the current one here, so isVisible()
    // would be false in both cases and prove nothing.
    QVERIFY(container->isHidden());
    emit gesture->menu_visibility_changed(true);
    QVERIFY(!container->isHidden());
  }

  void opening_a_section_scrolls_its_header_to_the_top_and_closing_does_not() {
    frm_main window;
    // Once both camera scans (the view model's and the first show's) have answered with no
    // camera, the device page is shown by hand.
    QSignalSpy lists(window.findChild<camera_view_model *>(), &camera_view_model::camera_list_changed);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A list answered later could change the page again after it has been chosen by hand below.
    QTRY_VERIFY(lists.count() >= 2);
    child<QStackedWidget>(&window, "stackedWidget")->setCurrentIndex(1);
    auto *area = child<QScrollArea>(&window, "scrollAreaSettings");
    auto *content = child<QWidget>(&window, "scrollContent");
    // The last section; its body opens below the others.
    auto *header = child<QPushButton>(&window, "btnMoreSetting");
    // Open every other section first, so that the list is long enough to scroll.
    for (const char *name : {"btnImgParam", "btnPtz", "btnCamAi", "btnBeauty", "btnBgReplace"})
      child<QPushButton>(&window, name)->click();
    // The opened bodies enlarge the content only once the layout has run; the scroll bar has no
    // range to work with before that.
    QCoreApplication::processEvents();
    area->verticalScrollBar()->setValue(0);
    header->click();
    QTRY_VERIFY(area->verticalScrollBar()->value() > 0);
    // Read after the section has opened, because its body raises the maximum. A header at 500 with
    // a maximum of 700 scrolls to 500; one at 900 stops at 700, as the content ends there.
    const int expected = qMin(header->mapTo(content, QPoint(0, 0)).y(), area->verticalScrollBar()->maximum());
    QCOMPARE(area->verticalScrollBar()->value(), expected);
    area->verticalScrollBar()->setValue(0);
    header->click();  // closes it
    // The scroll after opening comes with a delay, so an immediate check would pass even if
    // closing had started one. The wait gives it time to show.
    QTest::qWait(50);
    QCOMPARE(area->verticalScrollBar()->value(), 0);
  }

  void the_tray_menu_opens_the_windows_and_refuses_to_quit_during_an_upgrade() {
    frm_main window;
    window.show();
    auto *tray = window.findChild<app_tray *>();
    QVERIFY(tray);
    QCOMPARE(tray->tray_icon()->toolTip(), QStringLiteral("弥瑟澄镜 Brivane"));
    const QList<QAction *> entries = tray->menu()->actions();
    // The separator is an action too, so the exit entry has index 3.
    QCOMPARE(entries.size(), 4);
    QCOMPARE(entries.at(0)->text(), QStringLiteral("打开主窗口"));
    QCOMPARE(entries.at(1)->text(), QStringLiteral("打开设置"));
    QVERIFY(entries.at(2)->isSeparator());

    window.hide();
    entries.at(0)->trigger();
    QVERIFY(window.isVisible());
    entries.at(1)->trigger();
    QVERIFY(top_level<frm_settings>() && top_level<frm_settings>()->isVisible());

    // The page exists because the menu entry above has just opened the settings window; the
    // upgrade cannot be started before that.
    auto *page = top_level<frm_settings>()->findChild<frm_firmware_upgrade *>();
    emit page->upgrade_requested("/packages/fw.pkg");
    QSignalSpy quits(tray, &app_tray::quit_requested);
    {
      shell_test::message_box_answerer answerer;
      entries.at(3)->trigger();
      QCOMPARE(answerer.seen, QStringList{"提示|固件升级进行中，无法退出程序，请等待升级完成。"});
    }
    // The refusal must stop the request itself, not just show the warning. Once the upgrade has
    // ended, the same entry emits it exactly once.
    QCOMPARE(quits.count(), 0);
    emit page->upgrade_finished(true);
    entries.at(3)->trigger();
    QCOMPARE(quits.count(), 1);
  }

  // The tray's exit entry ends the application every time, in both close modes, whether the
  // window is in front, hidden to the tray or has its settings window open.
  void the_tray_exit_ends_the_application_every_time_data() {
    QTest::addColumn<bool>("to_tray");
    QTest::addColumn<QString>("state");
    // Two close modes times three window states give six rows, each running the loop below seven
    // times.
    for (bool to_tray : {false, true})
      for (const char *state : {"shown", "hidden", "settings"})
        QTest::addRow("%s, %s", to_tray ? "close to the tray" : "close exits", state)
            << to_tray << QString::fromLatin1(state);
  }
  void the_tray_exit_ends_the_application_every_time() {
    QFETCH(bool, to_tray);
    QFETCH(QString, state);
    app_config::set_value("general/closeMode", to_tray);
    // With this on, closing the last window also ends the loop, so the exit must cope with both
    // ways at once. The other tests need it off, hence the reset at the end.
    QApplication::setQuitOnLastWindowClosed(true);  // as the program runs
    for (int attempt = 0; attempt < 7; ++attempt) {
      frm_main window;
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      if (state == QLatin1String("hidden")) window.hide();
      if (state == QLatin1String("settings")) child<QPushButton>(&window, "btnSettings")->click();
      auto *tray = window.findChild<app_tray *>();
      QVERIFY(tray);
      QAction *exit = tray->menu()->actions().last();
      // Fires once exec() is running. Triggered directly it would come too early, since a quit
      // before the loop starts has no effect.
      QTimer::singleShot(0, exit, &QAction::trigger);
      // A quit that was refused leaves the loop running: the guard ends it with another code.
      QTimer guard;
      // Lives inside the loop body, so each attempt stops its own guard and none can end a later
      // attempt's loop.
      guard.setSingleShot(true);
      connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
      guard.start(3000);
      QCOMPARE(QApplication::exec(), 0);
    }
    QApplication::setQuitOnLastWindowClosed(false);
  }

  void a_factory_reset_puts_the_effect_panels_back_and_switches_the_effects_off() {
    frm_main window;
    window.show();
    auto *eye_contact = window.findChild<frm_main_eye_contact *>();
    auto *background = window.findChild<frm_main_background *>();
    auto *more = window.findChild<frm_main_more_setting *>();
    QVERIFY(eye_contact && background && more);
    // Both effects are switched on and confirmed first; otherwise the checks after the reset would
    // pass without it doing anything.
    child<QCheckBox>(eye_contact, "chkEyeContact")->setChecked(true);
    child<QCheckBox>(background, "chkBokeh")->setChecked(true);
    QVERIFY(eye_contact->is_eye_contact_enabled());
    QVERIFY(background->is_bokeh_enabled());
    // The stored switch took effect through the view model.
    QCOMPARE(shell_test::restarted_settings().value("eye_contact/enabled").toBool(), true);

    // The checks follow without waiting, so the panels must be back before the emit returns. The
    // stored switch has to go off as well, or the next start would turn eye contact on again.
    emit more->factory_reset_triggered();
    QVERIFY(!eye_contact->is_eye_contact_enabled());
    QVERIFY(!background->is_bokeh_enabled());
    QVERIFY(!window.findChild<camera_view_model *>()->is_beauty_enabled());
    QCOMPARE(shell_test::restarted_settings().value("eye_contact/enabled").toBool(), false);
  }

  void the_close_mode_a_previous_run_left_in_the_file_is_followed() {
    // The file as a previous run's settings window left it.
    QFile file(app_config::settings_file_path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // QSettings writes a group called general as [%General], because a plain [General] section
    // holds the keys without a group. Without the percent sign the value would not be found under
    // general/closeMode.
    file.write("[%General]\ncloseMode=true\nlanguage=zh_CN\n");
    // Flushes the text to disk before the window below reads its settings.
    file.close();
    frm_main window;
    window.show();
    QVERIFY(!window.close());
    QVERIFY(window.isHidden());
  }

  void the_start_page_is_drawn_with_its_texts_in_the_font_and_fitting() {
    frm_main window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    // The picture is saved before the text checks, so it is there to look at when one of them
    // fails.
    QVERIFY(QFile::exists(panel_test::save_picture(&window, "main_window_start_page")));
    const QStringList missing = panel_test::texts_with_missing_glyphs(&window);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join('\n')));
    const QStringList cut = panel_test::texts_that_do_not_fit(&window);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
  }
};

SUITE_QTEST_MAIN(main_window_test)
#include "main_window_test.moc"
