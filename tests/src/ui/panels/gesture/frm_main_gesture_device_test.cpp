// The gesture and framing panel on a simulated camera of the device host: the real device manager
// and view model with the C614 connected, the capabilities the camera's extension unit reports, the
// user's clicks; a second process with its own session reads the extension unit's state.
#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include "frm_main_gesture.h"
#include "input_events.h"
#include "live_camera.h"
#include "panel_environment.h"
#include "qtest_main.h"
#include "register_resources.h"

namespace {

// Reads the extension unit: args name, path, then the expected AI switch (0/1), face-ID tracking
// (0/1), auto framing (0/1), follow mode and desktop flag (0/1). 0 when the camera holds exactly
// that.
CHILD_ROLE(extension_unit_reads) {
  platform::register_hal_platform_creators();
  auto session = panel_test::open_session(QString::fromStdString(args.at(0)), QString::fromStdString(args.at(1)));
  if (!session || !session->is_xu_ready() || !session->xu_client()) return 10;
  hal::xu_client_i *client = session->xu_client();
  bool ai = false;
  bool tracking = false;
  bool framing = false;
  hal::follow_mode_e mode{};
  hal::client_settings_status_s status;
  if (!client->get_feature(hal::xu_feature_id_e::ai, &ai)) return 15;
  if (!client->get_feature(hal::xu_feature_id_e::face_id_tracking, &tracking)) return 11;
  if (!client->get_feature(hal::xu_feature_id_e::auto_framing, &framing)) return 12;
  if (!client->get_follow_mode(&mode)) return 13;
  if (!client->get_client_settings_status(&status)) return 14;
  fprintf(stderr, "ai %d tracking %d framing %d follow %d desktop %d\n", ai, tracking, framing, static_cast<int>(mode),
          status.desktop);
  if (ai != (args.at(2) == "1")) return 24;
  if (tracking != (args.at(3) == "1")) return 20;
  if (framing != (args.at(4) == "1")) return 21;
  if (static_cast<int>(mode) != std::stoi(args.at(5))) return 22;
  if (status.desktop != (args.at(6) == "1")) return 23;
  return 0;
}

// Reads the camera's pan and tilt: args name, path, expected pan, expected tilt. 0 when it looks there.
CHILD_ROLE(camera_looks_at) {
  platform::register_hal_platform_creators();
  auto session = panel_test::open_session(QString::fromStdString(args.at(0)), QString::fromStdString(args.at(1)));
  if (!session || !session->uvc_control()) return 10;
  const std::optional<int> pan = session->uvc_control()->get_value(hal::uvc_control_code_e::pan);
  const std::optional<int> tilt = session->uvc_control()->get_value(hal::uvc_control_code_e::tilt);
  fprintf(stderr, "pan %d tilt %d\n", pan.value_or(-1000), tilt.value_or(-1000));
  if (pan != std::stoi(args.at(2))) return 20;
  if (tilt != std::stoi(args.at(3))) return 21;
  return 0;
}

int camera_looks_at(int pan, int tilt) {
  return test_support::run_child(
      "camera_looks_at", {panel_test::c614_name.toStdString(), panel_test::c614_path.toStdString(), std::to_string(pan),
                          std::to_string(tilt)});
}

int unit_holds(bool ai, bool tracking, bool framing, int follow_mode, bool desktop) {
  return test_support::run_child(
      "extension_unit_reads",
      {panel_test::c614_name.toStdString(), panel_test::c614_path.toStdString(), ai ? "1" : "0", tracking ? "1" : "0",
       framing ? "1" : "0", std::to_string(follow_mode), desktop ? "1" : "0"});
}

void click(QWidget *widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }

}  // namespace

class frm_main_gesture_device_test : public QObject {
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

  void the_panels_commands_reach_the_cameras_extension_unit() {
    panel_test::live_camera camera;
    const QString error = camera.connect_c614();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(unit_holds(false, false, false, 0, false), 0);

    QScrollArea column;
    auto *panel = new frm_main_gesture;
    panel->set_view_model(&camera.model);
    column.setWidgetResizable(true);
    column.setWidget(panel);
    column.resize(331, 760);
    column.show();
    // The camera's capabilities as the main window hands them over.
    const hal::xu_capabilities_s caps = camera.model.xu_capabilities();
    QVERIFY(caps.can_read(10) && caps.can_write(9));
    QSignalSpy answered(&camera.model, &camera_view_model::xu_follow_mode_queried);
    panel->apply_capabilities(caps);
    // The immediate refresh reads the unit: the camera's answers arrive.
    QVERIFY(answered.count() > 0 || answered.wait(10000));
    for (const char *header : {"btnCamAi", "btnGesture", "btnTrack"}) click(panel->findChild<QWidget *>(header));
    QVERIFY(panel->findChild<QWidget *>("chkDesktopTopView")->isVisible());

    // The camera reported its gestures off: the list is hidden until the gesture switch turns AI on.
    auto *gestures = panel->findChild<QCheckBox *>("chkGestureEnable");
    QVERIFY(!gestures->isChecked());
    QVERIFY(!panel->findChild<QWidget *>("wgtCamAiList")->isVisible());
    click(gestures);
    QVERIFY(panel->findChild<QWidget *>("wgtCamAiList")->isVisible());
    // Face-ID tracking and auto framing on by their On halves, the upper-body framing.
    click(panel->findChild<QWidget *>("btnOkSoloOff"));
    click(panel->findChild<QWidget *>("btnOkSoloOn"));
    click(panel->findChild<QWidget *>("btnPalmPondoOn"));
    click(panel->findChild<QWidget *>("btnHalfFollow"));
    QVERIFY(camera.wait_for_worker());
    QCOMPARE(unit_holds(true, true, true, 2, false), 0);

    // The desk view: framing off, desk flag on, then the white-board framing.
    QSignalSpy announced(panel, &frm_main_gesture::desktop_top_view_changed);
    click(panel->findChild<QWidget *>("chkDesktopTopView"));
    QCOMPARE(announced.count(), 1);
    QVERIFY(camera.wait_for_worker());
    QCOMPARE(unit_holds(true, true, true, 8, true), 0);
    QCOMPARE(camera_looks_at(0, -20), 0);  // the camera looks down at the desk
    panel_test::save_picture(panel, "gesture_on_c614_desktop_top_view");

    // Tracking off, desk view off.
    click(panel->findChild<QWidget *>("btnOkSoloOff"));
    click(panel->findChild<QWidget *>("chkDesktopTopView"));
    QVERIFY(camera.wait_for_worker());
    QCOMPARE(unit_holds(true, false, true, 0, false), 0);
  }
};

SUITE_QTEST_MAIN(frm_main_gesture_device_test)
#include "frm_main_gesture_device_test.moc"
