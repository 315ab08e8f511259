// The PTZ section on the device host's simulated cameras, wired as the main window wires it to
// the real device manager and view model: presets, the pad's centre and the map move the camera,
// and a second process reads the camera's pan, tilt and zoom from the host. The simulated
// camera turns in whole degrees (pan -170..170, tilt -90..90), the units of the pad's steps.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <child_process.h>

#include <cstdlib>
#include <memory>

#include "core/device/device_manager.h"
#include "devhost/host_process.h"
#include "frm_main_ptz.h"
#include "focus_slider.h"
#include "gauge_cloud.h"
#include "gauge_ptz_map.h"
#include "hal/device_description.h"
#include "hal/device_session.h"
#include "hal/factories.h"
#include "panel_environment.h"
#include "panel_picture.h"
#include "platform/windows/controls/win_hal_registration.h"
#include "qtest_main.h"
#include "register_resources.h"
#include "viewmodels/camera_view_model.h"
#include "visible_text_check.h"

namespace {

using code_e = hal::uvc_control_code_e;

const QString c614_path = QStringLiteral(
    "\\\\?\\usb#vid_7a51&pid_c614&mi_00#7&2f6a1c0d&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
const QString b717_path = QStringLiteral(
    "\\\\?\\usb#vid_7a51&pid_b717&mi_00#7&11d3e5a7&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");

QString data_root() { return QString::fromLocal8Bit(std::getenv("COMPAT_ROOT")) + "/share"; }

}  // namespace

// Another process opens the camera and compares its pan, tilt and zoom with args 1 to 3.
CHILD_ROLE(camera_position_is) {
  platform::register_hal_platform_creators();
  hal::device_description_s description;
  description.device_path = QString::fromStdString(args.at(0));
  description.friendly_name = QStringLiteral("camera");
  description.open_path = description.device_path;
  const hal::device_model_e model = description.resolve_model();
  auto control = hal::create_uvc_control();
  if (!control) return 10;
  hal::device_session session(std::move(control), hal::create_uvc_extension(static_cast<int>(model)),
                              std::move(description), nullptr);
  if (!session.open() || !session.uvc_control()) return 11;
  const struct {
    code_e code;
    int expected;
    int failure;
  } checks[] = {{code_e::pan, std::stoi(args.at(1)), 12},
                {code_e::tilt, std::stoi(args.at(2)), 13},
                {code_e::zoom, std::stoi(args.at(3)), 14}};
  for (const auto &check : checks) {
    if (session.uvc_control()->get_value(check.code) != check.expected) return check.failure;
  }
  return 0;
}

class ptz_live_test : public QObject {
  Q_OBJECT

  devhost::host_process host;

  struct connection_s {
    std::shared_ptr<core::device_manager> manager = std::make_shared<core::device_manager>();
    std::unique_ptr<camera_view_model> model;
    std::unique_ptr<frm_main_ptz> panel;
  };

  // Connects the camera and sets the section up as the main window does on control_session_ready.
  static bool connect_section(connection_s &c, const QString &path) {
    c.model = std::make_unique<camera_view_model>(c.manager);
    QSignalSpy listed(c.model.get(), &camera_view_model::camera_list_changed);
    if (listed.isEmpty() && !listed.wait(10000)) return false;
    QSignalSpy ready(c.model.get(), &camera_view_model::control_session_ready);
    c.model->connect_camera(path);
    if (ready.isEmpty() && !ready.wait(15000)) return false;
    c.panel = std::make_unique<frm_main_ptz>();
    c.panel->set_view_model(c.model.get());
    QList<hal::uvc_control_info_s> ptz_controls;
    for (const auto &info : c.model->uvc_controls()) {
      if (info.code == code_e::zoom || info.code == code_e::pan || info.code == code_e::tilt) ptz_controls << info;
    }
    c.panel->set_controls(ptz_controls);
    c.panel->set_device_model(c.model->current_device_model());
    c.panel->set_ptz_mode(c.model->ptz_mode());
    c.panel->apply_ptz_capability(c.model->is_pan_supported(), c.model->is_tilt_supported());
    c.panel->resize(360, 704);
    c.panel->show();
    QTest::mouseClick(c.panel->findChild<QPushButton *>("btnPtz"), Qt::LeftButton);
    return ptz_controls.size() == 3;
  }

  // The device worker runs the commands in order: once this read is answered, every write sent
  // before it has reached the camera. Returns the camera's value.
  static int settled(camera_view_model &model, code_e code) {
    QSignalSpy answered(&model, &camera_view_model::control_value_updated);
    model.query_uvc_control(code);
    for (int round = 0; round < 50; ++round) {
      for (const auto &args : answered) {
        if (args.at(0).value<code_e>() == code) return args.at(1).toInt();
      }
      answered.wait(200);
    }
    return INT_MIN;
  }

  static int second_process_reads(const QString &path, int pan, int tilt, int zoom) {
    return test_support::run_child(
        "camera_position_is", {path.toStdString(), std::to_string(pan), std::to_string(tilt), std::to_string(zoom)});
  }

 private slots:
  void initTestCase() {
    panel_test::use_fresh_settings_folder();
    register_application_resources();
    QVERIFY(panel_test::use_cjk_application_font());
    platform::register_hal_platform_creators();
    std::string error;
    QVERIFY2(host.start(test_support::program_folder(), DEVHOST_SAMPLE_SCENARIO, error), error.c_str());
  }

  // B717, pad mode: a stored preset, then the pad's centre, move the camera.
  void presets_and_the_pads_centre_move_the_b717() {
    QDir().mkpath(data_root() + "/VelkClient");
    {
      QSettings settings(data_root() + "/VelkClient/config.ini", QSettings::IniFormat);
      settings.beginGroup("ptz/B717/presets");
      settings.beginWriteArray("list", 1);
      settings.setArrayIndex(0);
      settings.setValue("name", "Window");
      settings.setValue("pan", 20);
      settings.setValue("tilt", -10);
      settings.setValue("zoom", 25);
      settings.endArray();
    }
    connection_s c;
    QVERIFY(connect_section(c, b717_path));
    auto *pad = c.panel->findChild<GaugeCloud *>("wgtGaugeCloud");
    QVERIFY(pad->isVisible());
    QTest::mouseClick(c.panel->findChild<QPushButton *>("btnPresetPoint"), Qt::LeftButton);
    QPushButton *window = nullptr;
    for (auto *button : c.panel->findChildren<QPushButton *>()) {
      if (button->text() == "Window") window = button;
    }
    QVERIFY(window);
    QTest::mouseClick(window, Qt::LeftButton);
    QCOMPARE(settled(*c.model, code_e::zoom), 200);  // 100 + 400 x 25 %
    QCOMPARE(second_process_reads(b717_path, 20, -10, 200), 0);

    // A pad step to the right at the slow speed turns the camera by 2 degrees; 150 ms after the
    // release the panel reads the camera's position back.
    QSignalSpy answered(c.model.get(), &camera_view_model::control_value_updated);
    const QPoint centre((pad->width() - 1) / 2, (pad->height() - 1) / 2);
    QTest::mouseClick(pad, Qt::LeftButton, {}, centre + QPoint(55, 0));
    QTRY_VERIFY_WITH_TIMEOUT(answered.count() >= 2, 5000);
    QCOMPARE(answered.at(0).at(0).value<code_e>(), code_e::pan);
    QCOMPARE(answered.at(0).at(1).toInt(), 22);
    QCOMPARE(answered.at(1).at(0).value<code_e>(), code_e::tilt);
    QCOMPARE(answered.at(1).at(1).toInt(), -10);
    QCOMPARE(second_process_reads(b717_path, 22, -10, 200), 0);

    QTest::mouseClick(pad, Qt::LeftButton, {}, centre);
    QCOMPARE(settled(*c.model, code_e::pan), 0);
    QCOMPARE(second_process_reads(b717_path, 0, 0, 100), 0);
    QCOMPARE(c.panel->findChild<focus_slider *>()->value(), 0);
    QStringList problems = panel_test::texts_with_missing_glyphs(c.panel.get());
    problems += panel_test::texts_that_do_not_fit(c.panel.get());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QVERIFY(panel_test::save_panel_picture(c.panel.get(), "ptz_live_b717"));
  }

  // C614, map mode: zoomed in by the keyboard, the view rectangle dragged to the top right turns
  // the camera to the end of its pan and tilt ranges.
  void dragging_the_map_moves_the_c614() {
    connection_s c;
    QVERIFY(connect_section(c, c614_path));
    auto *map = c.panel->findChild<GaugePtzMap *>("wgtPtzMap");
    QVERIFY(map->isVisible());
    auto *zoom = c.panel->findChild<focus_slider *>();
    QTest::mouseClick(zoom, Qt::LeftButton);
    QTest::keyClick(zoom, Qt::Key_End);
    const QPoint middle = map->rect().center();
    QTest::mousePress(map, Qt::LeftButton, {}, middle);
    QTest::mouseMove(map, middle + QPoint(map->width(), -map->height()));
    QTest::mouseRelease(map, Qt::LeftButton, {}, middle + QPoint(map->width(), -map->height()));
    QCOMPARE(settled(*c.model, code_e::tilt), 90);
    QCOMPARE(second_process_reads(c614_path, 170, 90, 500), 0);
    QVERIFY(panel_test::save_panel_picture(c.panel.get(), "ptz_live_c614"));
  }

  void cleanupTestCase() { host.stop(); }
};

SUITE_QTEST_MAIN(ptz_live_test)
#include "ptz_live_test.moc"
