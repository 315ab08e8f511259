// The more-settings panel on a simulated camera of the device host: the real device manager and
// view model with the C614 connected; the mute switch and the factory reset reach the camera,
// whose client settings a second process reads, and the camera's report brings the switch back.
#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "frm_main_more_setting.h"
#include "input_events.h"
#include "live_camera.h"
#include "panel_environment.h"
#include "qtest_main.h"
#include "register_resources.h"

namespace {

// Reads the camera's client settings: args name, path, expected mute flag (0/1).
CHILD_ROLE(client_settings_read) {
  platform::register_hal_platform_creators();
  auto session = panel_test::open_session(QString::fromStdString(args.at(0)), QString::fromStdString(args.at(1)));
  if (!session || !session->is_xu_ready() || !session->xu_client()) return 10;
  hal::client_settings_status_s status;
  if (!session->xu_client()->get_client_settings_status(&status)) return 11;
  return status.mute == (args.at(2) == "1") ? 0 : 20;
}

int camera_muted(bool muted) {
  return test_support::run_child("client_settings_read", {panel_test::c614_name.toStdString(),
                                                          panel_test::c614_path.toStdString(), muted ? "1" : "0"});
}

}  // namespace

class frm_main_more_setting_device_test : public QObject {
  Q_OBJECT

  panel_test::live_host host;

 private slots:
  void initTestCase() {
    register_application_resources();
    panel_test::use_fresh_settings_folder();
    QVERIFY(panel_test::use_cjk_application_font());
    const QString error = host.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
  }

  void mute_and_factory_reset_reach_the_camera_and_its_report_resets_the_switch() {
    panel_test::live_camera camera;
    const QString error = camera.connect_c614();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    frm_main_more_setting panel;
    panel.set_view_model(&camera.model);
    QObject::connect(&camera.model, &camera_view_model::xu_client_settings_updated, &panel,
                     &frm_main_more_setting::apply_client_settings);
    panel.resize(400, 152);
    panel.show();
    QTest::mouseClick(panel.findChild<QPushButton *>("btnMoreSetting"), Qt::LeftButton);
    auto *mute = panel.findChild<QCheckBox *>("chkMicMute");

    QTest::mouseClick(mute, Qt::LeftButton, {}, mute->rect().center());
    QVERIFY(mute->isChecked());
    QVERIFY(camera.wait_for_worker());
    QCOMPARE(camera_muted(true), 0);

    QSignalSpy reset(&panel, &frm_main_more_setting::factory_reset_triggered);
    QTest::mouseClick(panel.findChild<QPushButton *>("btnFactoryDataReset"), Qt::LeftButton);
    QCOMPARE(reset.count(), 1);
    QVERIFY(camera.wait_for_worker());
    QCOMPARE(camera_muted(false), 0);
    // As the main window does after a reset: the camera's settings are read again.
    QSignalSpy reported(&camera.model, &camera_view_model::xu_client_settings_updated);
    camera.model.query_xu_client_settings();
    QVERIFY(reported.wait(10000));
    QVERIFY(!mute->isChecked());
  }
};

SUITE_QTEST_MAIN(frm_main_more_setting_device_test)
#include "frm_main_more_setting_device_test.moc"
