// The image-parameter panel on a simulated camera of the device host: the real device manager and
// view model with the C614 connected, the panel loaded as the main window loads it, the user's
// keys and clicks; a second process with its own session on the camera reads what arrived.
#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QTest>

#include <string>
#include <vector>

#include "frm_main_setting.h"
#include "input_events.h"
#include "live_camera.h"
#include "panel_environment.h"
#include "qtest_main.h"
#include "register_resources.h"

namespace {

using code_e = hal::uvc_control_code_e;

// Reads controls of the camera: args name, path, then "code:value:auto" or "code:value:manual"
// for each control. 0 when the camera holds each value in its mode; each failure has its own exit
// code.
CHILD_ROLE(camera_controls_read) {
  platform::register_hal_platform_creators();
  auto session = panel_test::open_session(QString::fromStdString(args.at(0)), QString::fromStdString(args.at(1)));
  if (!session || !session->uvc_control()) return 10;
  for (size_t i = 2; i < args.size(); ++i) {
    const QStringList expected = QString::fromStdString(args[i]).split(':');
    hal::uvc_control_info_s info;
    info.code = static_cast<code_e>(expected.value(0).toInt());
    info.supported = true;
    if (!session->uvc_control()->query_control(info)) return 11;
    fprintf(stderr, "control %d holds %d (%s)\n", static_cast<int>(info.code), info.current,
            info.auto_on ? "auto" : "manual");
    if (info.current != expected.value(1).toInt()) return 12;
    if (info.auto_on != (expected.value(2) == "auto")) return 13;
  }
  return 0;
}

struct held_s {
  code_e code;
  int value;
  const char *mode;
};

int camera_holds(std::initializer_list<held_s> controls) {
  std::vector<std::string> args{panel_test::c614_name.toStdString(), panel_test::c614_path.toStdString()};
  for (const held_s &held : controls)
    args.push_back(std::to_string(static_cast<int>(held.code)) + ":" + std::to_string(held.value) + ":" + held.mode);
  return test_support::run_child("camera_controls_read", args);
}

void click(QWidget *widget, QPoint pos) {
  QWidget *target = widget->childAt(pos);
  if (!target) target = widget;
  QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(widget, pos));
}

void click(QWidget *widget) { click(widget, widget->rect().center()); }

// The handle's middle at the slider's value (the handle is 14 px wide).
QPoint handle_of(QSlider *slider) {
  const int x =
      QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), slider->value(), slider->width() - 14);
  return QPoint(x + 7, slider->height() / 2);
}

}  // namespace

class frm_main_setting_device_test : public QObject {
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

  void slider_keys_and_the_auto_exposure_write_back_reach_the_camera_that_another_process_reads() {
    panel_test::live_camera camera;
    const QString error = camera.connect_c614();
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QScrollArea column;
    auto *panel = new frm_main_setting;
    panel->set_view_model(&camera.model);
    // As the main window hands over the controls: the view model's copy of the list.
    panel->set_controls(camera.model.uvc_controls());
    column.setWidgetResizable(true);
    column.setWidget(panel);
    column.resize(378, 700);
    column.show();
    column.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&column));
    for (const char *header : {"btnImgParam", "btnExposure", "btnImageParams"})
      click(panel->findChild<QWidget *>(header));

    // Brightness: the camera's range and value are loaded; three Right presses on the clicked slider.
    auto *brightness = panel->findChild<QSlider *>("sliderBrightness");
    QCOMPARE(brightness->minimum(), -64);
    QCOMPARE(brightness->maximum(), 64);
    const int start = brightness->value();
    column.ensureWidgetVisible(brightness);
    click(brightness, handle_of(brightness));
    QVERIFY(brightness->hasFocus());
    QCOMPARE(brightness->value(), start);
    for (int i = 0; i < 3; ++i) QTest::keyClick(brightness, Qt::Key_Right);
    QVERIFY(camera.wait_for_worker());
    auto *auto_exposure = panel->findChild<QCheckBox *>("chkAutoExposure");
    QVERIFY(auto_exposure->isChecked());
    QCOMPARE(camera_holds({{code_e::brightness, start + 3, "manual"}, {code_e::exposure, -6, "auto"}}), 0);

    // Auto exposure off: the camera's exposure is read and written back as a manual value.
    column.ensureWidgetVisible(auto_exposure);
    click(auto_exposure);
    QVERIFY(!auto_exposure->isChecked());
    QVERIFY(camera.wait_for_worker(code_e::exposure));
    QVERIFY(camera.wait_for_worker());
    QCOMPARE(camera_holds({{code_e::exposure, -6, "manual"}}), 0);

    // A step of the exposure slider by key.
    auto *exposure = panel->findChild<QSlider *>("sliderExposureComp");
    column.ensureWidgetVisible(exposure);
    exposure->setFocus();
    QTest::keyClick(exposure, Qt::Key_Left);
    QVERIFY(camera.wait_for_worker());
    QCOMPARE(camera_holds({{code_e::exposure, -7, "manual"}}), 0);

    // Restore defaults: the controls back to their defaults, exposure in automatic mode again.
    click(panel->findChild<QWidget *>("btnResetSettings"));
    QVERIFY(camera.wait_for_worker());
    // In automatic mode the camera keeps the exposure it had reached.
    QCOMPARE(camera_holds({{code_e::brightness, 0, "manual"}, {code_e::exposure, -7, "auto"}}), 0);
    QVERIFY(auto_exposure->isChecked());
    panel_test::save_picture(panel, "image_params_on_c614");
  }
};

SUITE_QTEST_MAIN(frm_main_setting_device_test)
#include "frm_main_setting_device_test.moc"
