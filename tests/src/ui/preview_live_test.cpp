// The preview window as a user opens it: the real device manager and view model over the device
// host's sample scenario, the C614 connected and previewed under Xvfb. With working OpenGL the
// frames are drawn by the GL widget; built with PREVIEW_GL_BROKEN, Mesa offers only OpenGL 2.1,
// the widget's program cannot link and the window falls back to CPU drawing at the seventh frame
// notification after the widget's set-up failed. Each run saves a screenshot of the window under
// artifacts/. A recording ended by a size change, saved or failed on a full disk, with the camera
// unplugged while that is reported.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "app_config/app_config.h"
#include "core/device/device_manager.h"
#include "core/errors/error_code.h"
#include "core/rec/record_controller.h"
#include "devhost/host_process.h"
#include "frm_preview.h"
#include "gl_video_widget.h"
#include "logger/logger.h"
#include "platform/windows/controls/win_hal_registration.h"
#include "qtest_main.h"
#include "record_probe.h"
#include "register_resources.h"
#include "test_mux_output.h"
#include "viewmodels/camera_view_model.h"
#include "xvfb_display.h"

namespace {

const QString c614_path = QStringLiteral(
    "\\\\?\\usb#vid_7a51&pid_c614&mi_00#7&2f6a1c0d&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");

#ifdef PREVIEW_GL_BROKEN
const bool gl_broken = [] {
  setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
  setenv("MESA_GLSL_VERSION_OVERRIDE", "120", 1);
  return true;
}();
constexpr const char *screenshot_name = "preview_window_cpu_fallback.png";
#else
constexpr const char *screenshot_name = "preview_window_gpu.png";
#endif

xvfb_display display;

const std::string c614_name = "VelkCam C614";

bool ask_host(const char *verb, const std::string &device) {
  return devhost::run_devhost(test_support::program_folder(), {verb, device}) == 0;
}

// Pixels that are neither black nor near-black in the rectangle.
int lit_pixels(const QImage &image, const QRect &area) {
  int lit = 0;
  for (int y = area.top(); y <= area.bottom(); y += 4) {
    for (int x = area.left(); x <= area.right(); x += 4) {
      if (qGray(image.pixel(x, y)) > 40) ++lit;
    }
  }
  return lit;
}

QString read_logs(const QString &folder) {
  logger::flush();
  QString text;
  for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files)) {
    QFile log(file.filePath());
    if (log.open(QIODevice::ReadOnly)) text += QString::fromUtf8(log.readAll());
  }
  return text;
}

// Answers every modal window that opens (the saved-file notice, warnings) as it appears,
// whether it opens inside the code that reports or after it: records it as "title|text" and
// accepts it, the first one after while_open has run with it open.
class modal_watch {
 public:
  explicit modal_watch(std::function<void()> while_open = {}) : while_open_(std::move(while_open)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] { answer(); });
    poll_.start(10);
  }
  QStringList seen;

 private:
  void answer() {
    QWidget *open = QApplication::activeModalWidget();
    if (!open || open == answering_) return;
    answering_ = open;
    auto *box = qobject_cast<QMessageBox *>(open);
    seen << open->windowTitle() + "|" + (box ? box->text() : QString());
    if (while_open_) std::exchange(while_open_, {})();
    if (auto *dialog = qobject_cast<QDialog *>(open)) dialog->accept();
  }
  QTimer poll_;
  QPointer<QWidget> answering_;
  std::function<void()> while_open_;
};

}  // namespace

class preview_live_test : public QObject {
  Q_OBJECT

  QTemporaryDir log_folder;
  devhost::host_process host;

 private slots:
  void initTestCase() {
    QVERIFY2(display.error().isEmpty(), qPrintable(display.error()));
    register_application_resources();
    platform::register_hal_platform_creators();
    qputenv("XDG_DATA_HOME", (QString::fromLocal8Bit(std::getenv("COMPAT_ROOT")) + "/share").toLocal8Bit());
    logger::logger_config_s config;
    config.base_name = "preview";
    config.log_dir = log_folder.path().toStdString();
    config.console_sink = false;
    config.level = 0;
    logger::init_logger(config);
    std::string error;
    QVERIFY2(host.start(test_support::program_folder(), DEVHOST_SAMPLE_SCENARIO, error), error.c_str());
  }

  void the_connected_camera_is_shown_live_in_the_preview_window() {
    auto manager = std::make_shared<core::device_manager>();
    camera_view_model model(manager);
    connect_c614(model);
    if (QTest::currentTestFailed()) return;

    frm_preview window(&model);
    window.move(40, 40);
    window.fit_to_height(600);
    QSignalSpy first(&model, &camera_view_model::preview_first_frame_ready);
    QSignalSpy frames(&model, &camera_view_model::preview_frame_ready);
    // The window handles the first frame in a queued call. Connected after the window's own, this
    // one runs once the window has chosen how to draw, and notes how many frame notifications
    // had been handled by then.
    qsizetype chosen_at = -1;
    connect(
        &model, &camera_view_model::preview_first_frame_ready, &window, [&] { chosen_at = frames.count(); },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    window.start_preview_display();
    // The GUI thread is busy for a moment, as on a loaded machine: the first frame and a pile of
    // frame notifications wait together, before the window is exposed. They are no sign of
    // OpenGL failing.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(first.count() > 0 || first.wait(15000));
    // Enough notifications after the window's choice that a widget which cannot draw would have
    // been given up.
    QTRY_VERIFY_WITH_TIMEOUT(chosen_at >= 0 && frames.count() >= chosen_at + 20, 15000);

    auto *gl = window.findChild<gl_video_widget *>();
    QVERIFY(gl);
    auto *surface = window.findChild<QLabel *>("videoSurface");
    const QString logs = read_logs(log_folder.path());
#ifdef PREVIEW_GL_BROKEN
    QVERIFY(!gl->is_ready());
    QVERIFY(gl->isHidden());
    QVERIFY(logs.contains("gl_video_widget: shader program link failed"));
    QCOMPARE(logs.count("preview: GPU rendering not ready, fallback to CPU rendering"), 1);
    // CPU drawing: the label shows the latest frame, letterboxed.
    QTRY_VERIFY_WITH_TIMEOUT(lit_pixels(surface->grab().toImage(), surface->rect()) > 100, 15000);
#else
    QVERIFY(gl->is_ready());
    QVERIFY(gl->isVisible());
    QVERIFY(logs.contains("gl_video_widget: shader program linked OK"));
    QVERIFY(!logs.contains("fallback to CPU rendering"));
    QCOMPARE(gl->geometry(), surface->geometry());
    const QImage drawn = gl->grabFramebuffer();
    QVERIFY(lit_pixels(drawn, drawn.rect()) > 100);
#endif
    const QImage screenshot = window.grab().toImage();
    const QString folder = QStringLiteral(UI_TEST_ARTIFACTS);
    QDir().mkpath(folder);
    QVERIFY(screenshot.save(folder + "/" + screenshot_name));
    const QRect video = surface->geometry().translated(surface->parentWidget()->mapTo(&window, QPoint(0, 0)));
    QVERIFY(lit_pixels(screenshot, video) > 100);

#ifndef PREVIEW_GL_BROKEN
    choose_resolution_then_take_a_snapshot(window, model);
#endif
    QSignalSpy stopped(&model, &camera_view_model::all_activities_stopped);
    window.close();
    QCOMPARE(stopped.count(), 1);
    QVERIFY(!manager->is_previewing());
  }

  // A recording ends because the size changes; while its end is reported (the notice, or the
  // warning when the disk filled up and the file could not be finished) the camera is unplugged.
  // The window lives on, the file is kept or its failure told, and the preview says the camera
  // is gone.
  void unplugging_while_a_recording_end_is_reported_data() {
    QTest::addColumn<bool>("disk_full");
    QTest::newRow("the file is saved") << false;
    QTest::newRow("the disk is full") << true;
  }
  void unplugging_while_a_recording_end_is_reported() {
    QFETCH(bool, disk_full);
    ask_host("--plug", c614_name);  // back, should an earlier row have failed with it unplugged
    auto manager = std::make_shared<core::device_manager>();
    camera_view_model model(manager);
    // The preview learns of the unplug from its capture. The manager's hot-plug pass, 300 ms after
    // the removal notice, stops the preview without a word (the main window then closes it); on a
    // busy machine it can come before the capture's report, so it is off here.
    model.stop_hotplug_monitor();
    connect_c614(model);
    if (QTest::currentTestFailed()) return;
    frm_preview window(&model);
    window.fit_to_height(480);
    QSignalSpy first(&model, &camera_view_model::preview_first_frame_ready);
    window.start_preview_display();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(first.count() > 0 || first.wait(15000));
    QTRY_VERIFY_WITH_TIMEOUT(manager->is_previewing(), 15000);

    const QString folder =
        QString::fromLocal8Bit(std::getenv("COMPAT_ROOT")) + "/records_" + (disk_full ? "full" : "saved");
    app_config::set_value("paths/recordDir", folder);
    app_config::set_value("video/recordFormat", "mp4");
    auto *record = window.findChild<QPushButton *>("btnRecord");
    auto output = std::make_shared<rec_test::test_mux_output>();
    if (disk_full) {
      // A first recording, saved, makes the recorder; the next one writes to a disk that fills.
      modal_watch saved;
      record->click();
      QTRY_VERIFY_WITH_TIMEOUT(manager->recording_duration_ms() >= 500, 10000);
      record->click();
      QTRY_COMPARE_WITH_TIMEOUT(saved.seen, QStringList{"录像已保存|"}, 10000);
      QVERIFY(manager->recorder());
      manager->recorder()->encoder().set_mux_output(output);
    }
    QVERIFY(manager->is_previewing());
    record->click();
    QVERIFY(manager->is_recording());
    QTRY_VERIFY_WITH_TIMEOUT(manager->recording_duration_ms() >= 1000, 10000);

    auto *error_text = window.findChild<QLabel *>("lblErrorText");
    bool unplugged = false;
    modal_watch reported([&] {
      QVERIFY(ask_host("--unplug", c614_name));
      unplugged = true;
      // The preview learns it with the report still open.
      QTRY_VERIFY_WITH_TIMEOUT(error_text->isVisible() && !error_text->text().isEmpty(), 15000);
      save_screenshot(window,
                      disk_full ? "preview_unplugged_during_warning.png" : "preview_unplugged_during_notice.png");
    });
    if (disk_full) output->fill_disk();
    model.set_resolution(model.current_resolution() == "640 x 480" ? "1280 x 720" : "640 x 480");
    QTRY_VERIFY_WITH_TIMEOUT(unplugged && !reported.seen.isEmpty(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(error_text->isVisible() && !error_text->text().isEmpty(), 15000);
    // Once the manager deleted its pipeline (the unplug stopped the preview), the GL widget has let
    // go of that pipeline's frames: it no longer draws.
    QVERIFY(manager->video_pipeline() || window.findChild<gl_video_widget *>()->isHidden());
    QVERIFY(!manager->is_recording());
    QVERIFY(!model.is_recording());
    // The full disk refuses whichever packet, picture or sound, reaches it first: either write
    // failure is the report.
    const QStringList failures = {"录像失败|" + core::error_message(core::encode_write_failed),
                                  "录像失败|" + core::error_message(core::audio_encode_write_failed)};
    const auto failure_told = [&] {
      return std::any_of(failures.begin(), failures.end(), [&](const QString &f) { return reported.seen.contains(f); });
    };
    const QStringList files = QDir(folder).entryList({"record_*.mp4"}, QDir::Files);
    if (disk_full) {
      QVERIFY2(!reported.seen.contains("录像已保存|"), qPrintable(reported.seen.join('\n')));
      QVERIFY2(failure_told(), qPrintable(reported.seen.join('\n')));
      QVERIFY(output->closed());
    } else {
      QCOMPARE(reported.seen, QStringList{"录像已保存|"});
      QCOMPARE(files.size(), 1);
      const rec_test::probe_s probe = rec_test::probe_recording(folder + "/" + files.first());
      QVERIFY(probe.opened);
      QVERIFY(probe.video_packets >= 1);
    }
    window.close();
    QVERIFY(!manager->is_previewing());
    QVERIFY(ask_host("--plug", c614_name));
  }

  void cleanupTestCase() { host.stop(); }

 private:
  // A user's next steps: 640 x 480 from the resolution menu (30 fps is offered there and kept),
  // then the snapshot button, which saves a JPEG and shows the notice for its folder.
  void choose_resolution_then_take_a_snapshot(frm_preview &window, camera_view_model &model) {
    const int wide_width = window.width();
    QSignalSpy first(&model, &camera_view_model::preview_first_frame_ready);
    QTimer::singleShot(0, [] {
      auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
      QVERIFY(menu);
      for (QAction *action : menu->actions()) {
        if (action->text() != "640 x 480") continue;
        menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Return);
      }
    });
    window.findChild<QPushButton *>("resBtn")->click();
    QCOMPARE(model.current_resolution(), QString("640 x 480"));
    QCOMPARE(model.current_frame_rate(), 30);
    QCOMPARE(app_config::value("video/defaultResolution").toString(), QString("640 x 480"));
    QTRY_COMPARE_WITH_TIMEOUT(manager_resolution(model), QSize(640, 480), 15000);
    // Notices of frames of the old size may still be on their way: wait for a frame of the new one.
    QTRY_COMPARE_WITH_TIMEOUT(latest_frame_size(model), QSize(640, 480), 15000);
    // Fitted to 4:3 at the same height: narrower than at 16:9.
    QVERIFY(window.width() < wide_width);
    QSignalSpy frames(&model, &camera_view_model::preview_frame_ready);
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 5, 10000);
    const QImage drawn = window.findChild<gl_video_widget *>()->grabFramebuffer();
    QVERIFY(lit_pixels(drawn, drawn.rect()) > 100);
    save_screenshot(window, "preview_window_gpu_640x480.png");

    const QString folder = QString::fromLocal8Bit(std::getenv("COMPAT_ROOT")) + "/snapshots";
    app_config::set_value("paths/snapshotDir", folder);
    modal_watch notice;
    window.findChild<QPushButton *>("btnSnapshot")->click();
    QTRY_COMPARE(notice.seen, QStringList{"抓拍成功|"});
    const QStringList shots = QDir(folder).entryList({"snapshot_*.jpg"}, QDir::Files);
    QCOMPARE(shots.size(), 1);
    QCOMPARE(QImage(folder + "/" + shots.first()).size(), QSize(640, 480));
  }

  // The device host's C614, listed and connected through the view model.
  static void connect_c614(camera_view_model &model) {
    QSignalSpy listed(&model, &camera_view_model::camera_list_changed);
    QVERIFY(listed.count() > 0 || listed.wait(10000));
    QSignalSpy connected(&model, &camera_view_model::camera_connected);
    model.connect_camera(c614_path);
    QVERIFY(connected.count() > 0 || connected.wait(10000));
    QVERIFY2(connected.at(0).at(0).toBool(), qPrintable(connected.at(0).at(1).toString()));
  }

  static QSize latest_frame_size(const camera_view_model &model) {
    const core::av::video_frame_s frame = model.latest_frame();
    return QSize(frame.width, frame.height);
  }

  static QSize manager_resolution(camera_view_model &model) {
    return model.device_manager_impl() ? model.device_manager_impl()->capture_resolution() : QSize();
  }

  static void save_screenshot(frm_preview &window, const char *name) {
    const QString folder = QStringLiteral(UI_TEST_ARTIFACTS);
    QDir().mkpath(folder);
    QVERIFY(window.grab().toImage().save(folder + "/" + name));
  }
};

SUITE_QTEST_MAIN(preview_live_test)
#include "preview_live_test.moc"
