// The main window over the real camera core and the device host's sample scenario, as a user
// meets it: no supported camera at first (start page, none counted), a camera plugged in and
// connected without a click, its panels fed and its client settings polled once its control
// session opens, a factory reset and its reload, a second camera chosen from the list, the lock
// and camera release of a firmware upgrade, unplugging back to the start page, and the program's
// end leaving the camera released. Pictures of both pages go to artifacts/.
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

#include "devhost/host_process.h"
#include "app_config/app_config.h"
#include "app_tray.h"
#include "core/device/device_manager.h"
#include "frm_firmware_upgrade.h"
#include "frm_main.h"
#include "frm_preview.h"
#include "input_events.h"
#include "main_window_panels.h"
#include "platform/windows/controls/win_hal_registration.h"
#include "qtest_main.h"
#include "register_resources.h"
#include "shell_test_support.h"
#include "viewmodels/camera_view_model.h"
#include "visible_text_check.h"

namespace {

const QString c614_name = QStringLiteral("VelkCam C614");
const QString b717_name = QStringLiteral("VelkCam B717");
const QString d473_name = QStringLiteral("VelkCam D473");
const QString close_refused = QStringLiteral("提示|固件升级进行中，无法退出程序，请等待升级完成。");

template <typename T>
T *child(QWidget *window, const char *name) {
  T *widget = window->findChild<T *>(QLatin1String(name));
  if (!widget) qFatal("no child %s", name);
  return widget;
}

bool ask_host(const char *verb, const QString &device) {
  return devhost::run_devhost(test_support::program_folder(), {verb, device.toStdString()}) == 0;
}

QString current_page(QWidget *window) {
  return child<QStackedWidget>(window, "stackedWidget")->currentWidget()->objectName();
}

// The settings window's firmware-upgrade page, the settings window opened from the main window.
frm_firmware_upgrade *open_upgrade_page(QWidget *window) {
  child<QPushButton>(window, "btnSettings")->click();
  frm_firmware_upgrade *page = nullptr;
  for (QWidget *top : QApplication::topLevelWidgets())
    if (!page) page = top->findChild<frm_firmware_upgrade *>();
  return page;
}

}  // namespace

class main_window_live_test : public QObject {
  Q_OBJECT

  QTemporaryDir home;
  devhost::host_process host;

 private slots:
  void initTestCase() {
    register_application_resources();
    platform::register_hal_platform_creators();
    shell_test::use_data_home(home);
    QVERIFY(shell_test::use_cjk_font());
    QApplication::setQuitOnLastWindowClosed(false);
    std::string error;
    QVERIFY2(host.start(test_support::program_folder(), DEVHOST_SAMPLE_SCENARIO, error), error.c_str());
    // Only the camera of no known model stays plugged in.
    for (const QString &name : {c614_name, b717_name, d473_name}) QVERIFY(ask_host("--unplug", name));
  }

  void cleanupTestCase() { host.stop(); }

  void a_plugged_camera_connects_by_itself_and_is_switched_and_unplugged() {
    frm_main window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *model = window.findChild<camera_view_model *>();
    QVERIFY(model);
    auto *head = child<QLabel>(&window, "lblDropdownHead");

    // The unknown camera is neither counted nor connected.
    QTRY_COMPARE_WITH_TIMEOUT(head->text(), QStringLiteral("检测到 0 台设备"), 10000);
    QCOMPARE(current_page(&window), QStringLiteral("pageStart"));
    QVERIFY(!model->is_camera_connected());
    panel_test::save_picture(&window, "main_window_start_page_live");

    // Plugged in: connected without a click, its session opened, its client settings read.
    QSignalSpy connected(model, &camera_view_model::camera_connected);
    QSignalSpy session(model, &camera_view_model::control_session_ready);
    QSignalSpy client_settings(model, &camera_view_model::xu_client_settings_updated);
    QVERIFY(ask_host("--plug", c614_name));
    QTRY_VERIFY_WITH_TIMEOUT(connected.count() >= 1, 15000);
    QVERIFY2(connected.last().at(0).toBool(), qPrintable(connected.last().at(1).toString()));
    QCOMPARE(current_page(&window), QStringLiteral("pageDevicesStettings"));
    QCOMPARE(child<QLabel>(&window, "lblDeviceName")->text(), c614_name);
    QCOMPARE(child<QLabel>(&window, "lblSerial")->text(), model->current_camera_instance_id());
    QCOMPARE(head->text(), QStringLiteral("检测到 1 台设备"));
    QTRY_VERIFY_WITH_TIMEOUT(session.count() >= 1, 15000);
    QVERIFY(model->xu_capabilities().can_read(9));
    QTRY_VERIFY_WITH_TIMEOUT(client_settings.count() >= 1, 10000);
    // From here on the poll reads them every 5000 ms.
    QElapsedTimer since_first_read;
    since_first_read.start();
    QList<qint64> reads;
    const auto read_times = connect(model, &camera_view_model::xu_client_settings_updated, this,
                                    [&] { reads.append(since_first_read.elapsed()); });
    // The image-parameter panel shows the camera's own brightness range and value.
    hal::uvc_control_info_s brightness;
    for (const auto &control : model->uvc_controls())
      if (control.code == hal::uvc_control_code_e::brightness) brightness = control;
    QVERIFY(brightness.supported);
    auto *setting_panel = window.findChild<frm_main_setting *>();
    QVERIFY(setting_panel);
    auto *slider = child<QSlider>(setting_panel, "sliderBrightness");
    QCOMPARE(slider->minimum(), brightness.min);
    QCOMPARE(slider->maximum(), brightness.max);
    QCOMPARE(slider->value(), brightness.current);
    auto *current_item = child<QPushButton>(&window, "devItem_0");
    QVERIFY(current_item->property("currentCamera").toBool());
    QVERIFY(current_item->styleSheet().contains("border-left: 3px solid #dc2626"));
    panel_test::save_picture(&window, "main_window_device_page_live");
    // The whole column with every section open, fed by the connected camera.
    const char *const section_headers[] = {"btnImgParam",  "btnPtz",        "btnCamAi",      "btnBeauty",
                                           "btnBgReplace", "btnEyeContact", "btnMoreSetting"};
    for (const char *name : section_headers) child<QPushButton>(&window, name)->click();
    QCoreApplication::processEvents();
    panel_test::save_picture(child<QWidget>(&window, "scrollContent"), "main_window_panels_open_live");
    for (const char *name : section_headers) child<QPushButton>(&window, name)->click();
    const QStringList missing = panel_test::texts_with_missing_glyphs(&window);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join('\n')));
    const QStringList cut = panel_test::texts_that_do_not_fit(&window);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));

    // Factory reset: all effects off at once, the lists and the client settings read again a second later.
    auto *more = window.findChild<frm_main_more_setting *>();
    QVERIFY(more);
    const int settings_reads = client_settings.count();
    QElapsedTimer clock;
    clock.start();
    emit more->factory_reset_triggered();
    QVERIFY(!model->is_beauty_enabled());
    QTRY_VERIFY_WITH_TIMEOUT(client_settings.count() > settings_reads, 20000);
    QVERIFY(clock.elapsed() >= 950);

    // A read of the poll: not before its 5000 ms (a coarse timer may fire up to 5 % early, the
    // factory reset's read comes after a second), however late a busy machine lets it come.
    const auto polled = [&] { return std::any_of(reads.cbegin(), reads.cend(), [](qint64 ms) { return ms >= 4500; }); };
    QTRY_VERIFY_WITH_TIMEOUT(polled(), 20000);
    disconnect(read_times);

    // The preview: opened at the main window's height and started; a second click only raises
    // it; closing it stops every activity, after which the listed camera is connected again.
    auto *preview_button = child<QPushButton>(&window, "btnPreview");
    QSignalSpy first_frames(model, &camera_view_model::preview_first_frame_ready);
    preview_button->click();
    frm_preview *preview = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
      if (auto *candidate = qobject_cast<frm_preview *>(top)) preview = candidate;
    QVERIFY(preview && preview->isVisible());
    QCOMPARE(preview->height(), window.frameGeometry().height());
    QTRY_VERIFY_WITH_TIMEOUT(first_frames.count() >= 1, 15000);
    const QRect placed = preview->geometry();
    preview->move(placed.topLeft() + QPoint(5, 5));
    preview_button->click();
    QCOMPARE(preview->geometry().topLeft(), placed.topLeft() + QPoint(5, 5));  // raised, not placed again
    const int before_close = connected.count();
    preview->close();
    QTRY_VERIFY_WITH_TIMEOUT(connected.count() > before_close, 15000);
    QVERIFY(connected.last().at(0).toBool());
    QCOMPARE(current_page(&window), QStringLiteral("pageDevicesStettings"));

    // A second camera is listed; the window keeps its camera until the user chooses.
    QVERIFY(ask_host("--plug", b717_name));
    QTRY_COMPARE_WITH_TIMEOUT(head->text(), QStringLiteral("检测到 2 台设备"), 10000);
    QCOMPARE(child<QLabel>(&window, "lblDeviceName")->text(), c614_name);
    auto *switch_button = child<QPushButton>(&window, "btnSwitch");
    switch_button->click();
    QVERIFY(child<QWidget>(&window, "dropdownContainer")->isVisible());
    QPushButton *b717_item = nullptr;
    for (auto *item : child<QWidget>(&window, "listDevices")->findChildren<QPushButton *>())
      if (item->text() == b717_name) b717_item = item;
    QVERIFY(b717_item);
    const int connections = connected.count();
    const QPointer<QPushButton> old_item(b717_item);
    b717_item->click();
    QVERIFY(old_item);  // the list was rebuilt inside the click; the old buttons go later
    QVERIFY(!child<QWidget>(&window, "dropdownContainer")->isVisible());
    QVERIFY(!switch_button->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(connected.count() > connections, 15000);
    QVERIFY(connected.last().at(0).toBool());
    QCOMPARE(child<QLabel>(&window, "lblDeviceName")->text(), b717_name);
    QTRY_VERIFY(old_item.isNull());

    // Unplugging the connected camera while another is listed connects that one.
    const int before_unplug = connected.count();
    QStringList order;  // connections and opened sessions as the view model reports them
    const QMetaObject::Connection orders[] = {
        connect(model, &camera_view_model::camera_connected, this, [&] { order << "connected"; }),
        connect(model, &camera_view_model::control_session_ready, this, [&] { order << "session"; })};
    QVERIFY(ask_host("--unplug", b717_name));
    QTRY_VERIFY_WITH_TIMEOUT(connected.count() > before_unplug, 15000);
    QVERIFY(connected.last().at(0).toBool());
    QCOMPARE(child<QLabel>(&window, "lblDeviceName")->text(), c614_name);
    QCOMPARE(current_page(&window), QStringLiteral("pageDevicesStettings"));
    // The C614's control session is open before the upgrade below, so that stopping the
    // activities and the release each end one.
    QTRY_VERIFY_WITH_TIMEOUT(order.lastIndexOf("session") > order.lastIndexOf("connected"), 15000);
    for (const auto &c : orders) disconnect(c);

    // A firmware upgrade asked for by the settings window's upgrade page: the window locks (its
    // close is refused with the warning), the camera is released and nothing reconnects it while
    // the tool would run, not even a camera plugged in meanwhile; the end unlocks the window and
    // three seconds later the current camera is back.
    frm_firmware_upgrade *page = open_upgrade_page(&window);
    QVERIFY(page);
    QSignalSpy released(model, &camera_view_model::camera_release_finished);
    const int before_upgrade = connected.count();
    emit page->upgrade_requested("/packages/fw.pkg");
    QVERIFY(!child<QPushButton>(&window, "btnPreview")->isEnabled());
    QVERIFY(!switch_button->isEnabled());
    {
      shell_test::message_box_answerer boxes;
      QVERIFY(!window.close());
      QVERIFY(window.isVisible());
      QCOMPARE(boxes.seen, QStringList{close_refused});
    }
    // Stopping the activities and the release each end in one release of the control session.
    QTRY_COMPARE_WITH_TIMEOUT(released.count(), 2, 10000);
    QVERIFY(!model->is_camera_connected());
    QVERIFY(ask_host("--plug", d473_name));
    QTest::qWait(1000);  // longer than the hot-plug debounce: nothing may react
    QCOMPARE(connected.count(), before_upgrade);
    QCOMPARE(head->text(), QStringLiteral("检测到 1 台设备"));
    emit page->upgrade_finished(true);
    QVERIFY(child<QPushButton>(&window, "btnPreview")->isEnabled());
    QVERIFY(switch_button->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(connected.count() > before_upgrade, 10000);
    QVERIFY(connected.last().at(0).toBool());
    QCOMPARE(model->current_camera_name(), c614_name);
    QTRY_COMPARE_WITH_TIMEOUT(head->text(), QStringLiteral("检测到 2 台设备"), 5000);
    QVERIFY(ask_host("--unplug", d473_name));
    QTRY_COMPARE_WITH_TIMEOUT(head->text(), QStringLiteral("检测到 1 台设备"), 10000);

    // Unplugging the last supported camera leads back to the start page.
    QVERIFY(ask_host("--unplug", c614_name));
    QTRY_COMPARE_WITH_TIMEOUT(current_page(&window), QStringLiteral("pageStart"), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(head->text(), QStringLiteral("检测到 0 台设备"), 10000);

    // Unlocked since the upgrade ended: the title bar's close closes the window without a word.
    shell_test::message_box_answerer boxes;
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QVERIFY(boxes.seen.isEmpty());
  }

  void after_a_failed_upgrade_the_user_connects_the_camera_again_from_the_list() {
    QVERIFY(ask_host("--plug", c614_name));
    frm_main window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *model = window.findChild<camera_view_model *>();
    QVERIFY(model);
    QSignalSpy connected(model, &camera_view_model::camera_connected);
    QSignalSpy session(model, &camera_view_model::control_session_ready);
    QTRY_VERIFY_WITH_TIMEOUT(connected.count() >= 1 && session.count() >= 1, 15000);
    QVERIFY(model->is_camera_connected());

    // The upgrade fails: the camera was released for it and is not connected again by itself.
    frm_firmware_upgrade *page = open_upgrade_page(&window);
    QVERIFY(page);
    QSignalSpy released(model, &camera_view_model::camera_release_finished);
    emit page->upgrade_requested("/packages/fw.pkg");
    QTRY_COMPARE_WITH_TIMEOUT(released.count(), 2, 10000);
    const int before = connected.count();
    QSignalSpy listed(model, &camera_view_model::camera_list_changed);
    emit page->upgrade_finished(false);
    // Three seconds later the scan resumes, without a connection.
    QTRY_VERIFY_WITH_TIMEOUT(listed.count() >= 1, 10000);
    QCOMPARE(connected.count(), before);
    QVERIFY(!model->is_camera_connected());
    QCOMPARE(model->current_camera_name(), c614_name);

    // The user picks the camera, still the current one, from the list: it connects.
    auto *switch_button = child<QPushButton>(&window, "btnSwitch");
    switch_button->click();
    QPushButton *item = nullptr;
    for (auto *candidate : child<QWidget>(&window, "listDevices")->findChildren<QPushButton *>())
      if (candidate->text() == c614_name) item = candidate;
    QVERIFY(item);
    QVERIFY(item->property("currentCamera").toBool());
    item->click();
    QVERIFY(!child<QWidget>(&window, "dropdownContainer")->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(connected.count() > before, 15000);
    QVERIFY2(connected.last().at(0).toBool(), qPrintable(connected.last().at(1).toString()));
    QVERIFY(model->is_camera_connected());

    // Picking the connected camera again changes nothing (the switch would stop everything first).
    QSignalSpy stopped(model, &camera_view_model::all_activities_stopped);
    switch_button->click();
    item = nullptr;
    for (auto *candidate : child<QWidget>(&window, "listDevices")->findChildren<QPushButton *>())
      if (candidate->text() == c614_name && candidate->property("currentCamera").toBool()) item = candidate;
    QVERIFY(item);
    item->click();
    QCOMPARE(stopped.count(), 0);
    QVERIFY(!child<QWidget>(&window, "dropdownContainer")->isVisible());
    QVERIFY(ask_host("--unplug", c614_name));
    window.close();
  }

  // The program ends with the preview open: by the tray's exit (the quit closes the windows), by
  // closing the window in the "exit" close mode, or with the window simply going. Every way stops
  // the activities, and none may connect the camera again afterwards.
  void ending_the_program_leaves_the_camera_released_data() {
    QTest::addColumn<QString>("ending");
    for (const char *ending : {"tray exit", "close to exit", "window goes"}) QTest::newRow(ending) << ending;
  }
  void ending_the_program_leaves_the_camera_released() {
    QFETCH(QString, ending);
    ask_host("--plug", c614_name);  // refused when a failed row left it plugged in
    app_config::set_value("general/closeMode", false);
    int connects = 0;
    int stops = 0;
    {
      frm_main window;
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      auto *model = window.findChild<camera_view_model *>();
      QVERIFY(model && model->device_manager_impl());
      QSignalSpy connected(model, &camera_view_model::camera_connected);
      QSignalSpy session(model, &camera_view_model::control_session_ready);
      QTRY_VERIFY_WITH_TIMEOUT(connected.count() >= 1 && session.count() >= 1, 15000);
      QSignalSpy first_frames(model, &camera_view_model::preview_first_frame_ready);
      child<QPushButton>(&window, "btnPreview")->click();
      QTRY_VERIFY_WITH_TIMEOUT(first_frames.count() >= 1, 15000);
      // Every connection starts by making its camera the current one.
      core::device_manager *manager = model->device_manager_impl();
      connect(manager, &core::device_manager::current_camera_changed, manager, [&connects] { ++connects; });
      connect(manager, &core::device_manager::all_activities_stopped, manager, [&stops] { ++stops; });
      if (ending == "tray exit") {
        auto *tray = window.findChild<app_tray *>();
        QVERIFY(tray);
        QTimer::singleShot(0, tray->menu()->actions().last(), &QAction::trigger);
        QTimer guard;  // a quit that did not happen ends the loop with another code
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        guard.start(10000);
        QCOMPARE(QApplication::exec(), 0);
      } else if (ending == "close to exit") {
        QVERIFY(window.close());
      }
    }
    QVERIFY(stops >= 1);
    QCOMPARE(connects, 0);
    QVERIFY(ask_host("--unplug", c614_name));
  }
};

SUITE_QTEST_MAIN(main_window_live_test)
#include "main_window_live_test.moc"
