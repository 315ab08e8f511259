// The view model on the real device manager over the device host's sample scenario: the first
// scan, connecting with the format negotiation, preview, a resolution change the capture
// confirms, a snapshot file, two recordings, effect tasks reaching the running pipeline, the virtual camera and
// the stop of all activities.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <thread>

#include "app_config/app_config.h"
#include "core/device/device_manager.h"
#include "core/pipeline/video_pipeline.h"
#include "host_fixture.h"
#include "platform/windows/controls/win_hal_registration.h"
#include "view_model_fixture.h"
#include "virtual_camera_shared_memory_reader.h"

namespace {

using core_test::c614_path;

class view_model_on_device : public core_test::host_fixture {
 protected:
  void SetUp() override {
    static const bool registered = [] {
      platform::register_hal_platform_creators();
      return true;
    }();
    (void)registered;
    vm_test::application();
    const QString root = QString::fromLocal8Bit(std::getenv("COMPAT_ROOT"));
    qputenv("XDG_DATA_HOME", (root + "/share").toLocal8Bit());
    qputenv("HOME", root.toLocal8Bit());
    snapshot_dir_ = root + "/pictures";
    QDir().mkpath(root + "/share/VelkClient");
    record_dir_ = root + "/records";
    QSettings settings(root + "/share/VelkClient/config.ini", QSettings::IniFormat);
    settings.setValue("paths/snapshotDir", snapshot_dir_);
    settings.setValue("paths/recordDir", record_dir_);
    host_fixture::SetUp();
    manager_ = std::make_shared<core::device_manager>();
  }
  void TearDown() override {
    model_.reset();
    manager_.reset();
  }

  // Records while `frames` more previewed frames and some sound arrive; returns the saved file, empty on failure.
  QString record_for_frames(int frames) {
    QSignalSpy saved(model_.get(), &camera_view_model::record_saved);
    QSignalSpy failed(model_.get(), &camera_view_model::record_failed);
    QSignalSpy shown(model_.get(), &camera_view_model::preview_frame_ready);
    QSignalSpy heard(model_.get(), &camera_view_model::audio_level_changed);
    model_->toggle_recording();
    EXPECT_TRUE(model_->is_recording()) << (failed.isEmpty() ? "" : failed.at(0).at(0).toString().toStdString());
    if (!model_->is_recording()) return {};
    // Sound blocks reach the recorder as they reach the level meter.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.count() >= frames && heard.count() >= 3; }, 10000));
    model_->toggle_recording();
    EXPECT_EQ(failed.count(), 0);
    return saved.count() == 1 ? saved.at(0).at(0).toString() : QString();
  }

  // The stream kinds ffprobe finds in the file ("video", "audio"), empty when it cannot read it.
  static QStringList probed_streams(const QString &file) {
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", file});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) return {};
    return QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  }

  QString snapshot_dir_;
  QString record_dir_;
  std::shared_ptr<core::device_manager> manager_;
  std::unique_ptr<camera_view_model> model_;
};

TEST_F(view_model_on_device, previews_switches_format_snapshots_and_stops_through_the_view_model) {
  QSignalSpy listed(manager_.get(), &core::device_manager_i::camera_list_changed);
  model_ = std::make_unique<camera_view_model>(manager_);
  QSignalSpy has_device(model_.get(), &camera_view_model::has_device_display_changed);
  ASSERT_TRUE(listed.wait(5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model_->has_device(); }, 2000));

  QSignalSpy connected(model_.get(), &camera_view_model::camera_connected);
  QSignalSpy resolutions(model_.get(), &camera_view_model::device_resolutions_changed);
  model_->connect_camera(c614_path);
  ASSERT_TRUE(connected.wait(5000));
  ASSERT_TRUE(connected.at(0).at(0).toBool()) << connected.at(0).at(1).toString().toStdString();
  ASSERT_EQ(resolutions.count(), 1);
  EXPECT_TRUE(model_->resolution_texts().contains("1920 x 1080"));
  EXPECT_TRUE(model_->resolution_texts().contains("640 x 480"));
  EXPECT_EQ(model_->current_resolution(), "1920 x 1080");
  EXPECT_TRUE(model_->current_frame_rates().contains(model_->current_frame_rate()));
  auto settings = app_config::open_settings();
  EXPECT_EQ(settings->value("video/defaultResolution").toString(), "1920 x 1080");
  EXPECT_EQ(settings->value("video/defaultFrameRate").toInt(), model_->current_frame_rate());

  QSignalSpy first(model_.get(), &camera_view_model::preview_first_frame_ready);
  QSignalSpy frames(model_.get(), &camera_view_model::preview_frame_ready);
  model_->start_preview();
  ASSERT_TRUE(first.wait(5000));
  ASSERT_TRUE(frames.count() > 0 || frames.wait(2000));
  EXPECT_TRUE(model_->is_previewing());
  ASSERT_NE(manager_->video_pipeline(), nullptr);

  // Effect tasks reach the running pipeline: eye contact turns its effects path on, or the
  // effects engine reports that it cannot start.
  QSignalSpy errors(model_.get(), &camera_view_model::preview_error);
  model_->set_eye_contact_enabled(true);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return manager_->video_pipeline()->effects_active() || errors.count() > 0; }, 5000));
  // The adapter holds the eye-contact switches: face shape alone (read on the pipeline's thread).
  core::av::video_pipeline *pipeline = manager_->video_pipeline();
  core::beauty::engine_params_s params;
  QMetaObject::invokeMethod(
      pipeline, [&] { params = pipeline->adapter().build_engine_params(); }, Qt::BlockingQueuedConnection);
  EXPECT_TRUE(params.body_shape);
  EXPECT_FALSE(params.beauty);
  EXPECT_FALSE(params.makeup);
  EXPECT_GT(params.big_eye, 0.f);
  EXPECT_EQ(params.thin_face, 0.f);
  model_->set_eye_contact_enabled(false);
  model_->reset_effects();

  QSignalSpy resolution(model_.get(), &camera_view_model::resolution_changed);
  model_->set_resolution("640 x 480");
  ASSERT_EQ(resolution.count(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model_->latest_frame().width == 640; }, 5000));
  EXPECT_EQ(model_->latest_frame().height, 480);
  EXPECT_EQ(model_->current_resolution(), "640 x 480");

  QSignalSpy saved(model_.get(), &camera_view_model::snapshot_saved);
  QSignalSpy refused(model_.get(), &camera_view_model::snapshot_failed);
  model_->take_snapshot();
  ASSERT_EQ(saved.count(), 1) << (refused.isEmpty() ? "" : refused.at(0).at(0).toString().toStdString());
  const QString snapshot = saved.at(0).at(0).toString();
  EXPECT_TRUE(snapshot.startsWith(snapshot_dir_ + "/snapshot_"));
  QFile file(snapshot);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.read(2), QByteArray("\xFF\xD8", 2));

  // Two recordings one after the other, each a file of its own that ffprobe reads.
  const QString first_file = record_for_frames(15);
  const QString second_file = record_for_frames(15);
  for (const QString &file : {first_file, second_file}) {
    SCOPED_TRACE(file.toStdString());
    EXPECT_TRUE(file.startsWith(record_dir_ + "/record_") && file.endsWith(".mp4"));
    // The microphone is on by default, so the sound is recorded with the picture.
    const QStringList streams = probed_streams(file);
    EXPECT_TRUE(streams.contains("video") && streams.contains("audio")) << streams.join(',').toStdString();
  }
  EXPECT_NE(first_file, second_file);

  QSignalSpy stopped(model_.get(), &camera_view_model::all_activities_stopped);
  model_->stop_all_activities();
  EXPECT_EQ(stopped.count(), 1);
  EXPECT_FALSE(model_->is_previewing());
}

TEST_F(view_model_on_device, negotiates_an_unoffered_size_and_an_unoffered_rate_with_the_real_camera) {
  app_config::set_value("video/defaultResolution", "2560 x 1440");
  model_ = std::make_unique<camera_view_model>(manager_);
  QSignalSpy listed(model_.get(), &camera_view_model::camera_list_changed);
  ASSERT_TRUE(listed.count() > 0 || listed.wait(5000));
  QSignalSpy connected(model_.get(), &camera_view_model::camera_connected);
  QSignalSpy resolution(model_.get(), &camera_view_model::resolution_changed);
  model_->connect_camera(c614_path);
  ASSERT_TRUE(connected.wait(5000));
  ASSERT_EQ(resolution.count(), 1);
  EXPECT_EQ(model_->current_resolution(), "1920 x 1080");
  EXPECT_EQ(app_config::value("video/defaultResolution").toString(), "1920 x 1080");

  // 60 fps is offered at 1920 x 1080 but not at 640 x 480, where 30 is taken.
  model_->set_frame_rate(60);
  QSignalSpy rate(model_.get(), &camera_view_model::frame_rate_changed);
  model_->set_resolution("640 x 480");
  ASSERT_EQ(rate.count(), 1);
  EXPECT_EQ(rate.at(0).at(0).toInt(), 30);
  EXPECT_EQ(app_config::value("video/defaultFrameRate").toInt(), 30);

  QSignalSpy first(model_.get(), &camera_view_model::preview_first_frame_ready);
  model_->start_preview();
  ASSERT_TRUE(first.wait(5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager_->capture_resolution() == QSize(640, 480); }, 5000));
  EXPECT_EQ(manager_->capture_frame_rate(), 30);
  EXPECT_EQ(model_->current_resolution(), "640 x 480");
  EXPECT_EQ(model_->current_frame_rate(), 30);
  model_->stop_all_activities();
}

TEST_F(view_model_on_device, the_virtual_camera_toggle_feeds_the_frame_block_once_installed) {
  model_ = std::make_unique<camera_view_model>(manager_);
  QSignalSpy backend(model_.get(), &camera_view_model::vcam_capabilities_changed);
  ASSERT_TRUE(backend.count() > 0 || backend.wait(5000)) << "the worker delivers the backend";
  QSignalSpy connected(model_.get(), &camera_view_model::camera_connected);
  QSignalSpy listed(model_.get(), &camera_view_model::camera_list_changed);
  ASSERT_TRUE(listed.count() > 0 || listed.wait(5000));
  model_->connect_camera(c614_path);
  ASSERT_TRUE(connected.wait(5000));
  QSignalSpy first(model_.get(), &camera_view_model::preview_first_frame_ready);
  model_->start_preview();
  ASSERT_TRUE(first.wait(5000));

  QSignalSpy started(model_.get(), &camera_view_model::vcam_started);
  if (!model_->is_virtual_camera_installed()) {
    model_->toggle_vcam();
    ASSERT_EQ(started.count(), 1);
    EXPECT_FALSE(started.takeFirst().at(0).toBool());
    QSignalSpy installed(model_.get(), &camera_view_model::vcam_installed);
    model_->install_virtual_camera();
    ASSERT_TRUE(installed.wait(30000));
    ASSERT_TRUE(installed.at(0).at(0).toBool()) << installed.at(0).at(1).toString().toStdString();
  }
  QSignalSpy changed(model_.get(), &camera_view_model::vcam_changed);
  model_->toggle_vcam();
  ASSERT_TRUE(started.count() > 0 || started.wait(5000));
  ASSERT_TRUE(started.at(0).at(0).toBool()) << started.at(0).at(1).toString().toStdString();
  EXPECT_TRUE(model_->is_vcam_active());
  EXPECT_EQ(changed.count(), 1);

  platform::vcam::virtual_camera_shared_memory_reader reader;
  ASSERT_TRUE(reader.open());
  std::vector<uint8_t> pixels;
  int width = 0, height = 0, fps = 0;
  ASSERT_TRUE(QTest::qWaitFor([&] { return reader.read_frame(pixels, width, height, fps); }, 3000));
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(fps, 30);

  QSignalSpy vcam_stopped(model_.get(), &camera_view_model::vcam_stopped);
  model_->toggle_vcam();
  ASSERT_TRUE(vcam_stopped.count() > 0 || vcam_stopped.wait(3000));
  EXPECT_FALSE(model_->is_vcam_active());
  model_->stop_all_activities();
}

TEST_F(view_model_on_device, quits_cleanly_holding_the_last_share_while_scans_and_a_connect_are_under_way) {
  // As the application quits: the view model holds the only share of the manager, which goes
  // with it while the answer to a connect waits in the GUI thread's queue and a scan runs (a
  // sanitizer build sees any touch of the view model or the manager as they go).
  manager_.reset();
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    auto shared = std::make_shared<core::device_manager>();
    core::device_manager *manager = shared.get();
    auto model = std::make_unique<camera_view_model>(std::move(shared));
    QSignalSpy listed(model.get(), &camera_view_model::camera_list_changed);
    ASSERT_TRUE(listed.wait(5000));
    QSignalSpy connected(model.get(), &camera_view_model::camera_connected);
    model->connect_camera(c614_path);
    ASSERT_TRUE(connected.wait(5000));
    ASSERT_FALSE(model->resolutions().isEmpty());
    // Connected again: the worker answers a query queued after the connect on its own thread, by
    // when the connect's answer waits in the GUI thread's queue.
    std::atomic<bool> answered{false};
    QObject::connect(
        manager, &core::device_manager::control_value_updated, manager, [&answered] { answered = true; },
        Qt::DirectConnection);
    model->connect_camera(c614_path);
    manager->query_uvc_control_async(hal::uvc_control_code_e::brightness);
    QElapsedTimer clock;
    clock.start();
    while (!answered && clock.elapsed() < 5000) std::this_thread::yield();
    ASSERT_TRUE(answered);
    model->refresh_cameras();
    model.reset();
  }
}

TEST_F(view_model_on_device, a_recording_the_manager_ends_is_saved_and_reported_at_once) {
  model_ = std::make_unique<camera_view_model>(manager_);
  QSignalSpy listed(model_.get(), &camera_view_model::camera_list_changed);
  ASSERT_TRUE(listed.count() > 0 || listed.wait(5000));
  QSignalSpy connected(model_.get(), &camera_view_model::camera_connected);
  model_->connect_camera(c614_path);
  ASSERT_TRUE(connected.wait(5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model_->microphone_names().size() >= 2; }, 5000));
  model_->set_resolution("640 x 480");
  QSignalSpy first(model_.get(), &camera_view_model::preview_first_frame_ready);
  model_->start_preview();
  ASSERT_TRUE(first.wait(5000));

  struct case_s {
    const char *name;
    std::function<void()> act;
  };
  const case_s cases[] = {
      {"format_change", [&] { model_->set_resolution("1280 x 720"); }},
      {"microphone_change", [&] { model_->set_mic_index(model_->current_mic_index() == 0 ? 1 : 0); }},
      {"capture_ended",
       [&] {
         ASSERT_EQ(devhost_command({"--unplug", "VelkCam C614"}), 0);
       }},
  };
  QStringList files;
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return manager_->is_previewing() && manager_->capture_resolution().width() > 0; }, 5000));
    std::vector<QString> order;
    QObject context;
    QObject::connect(model_.get(), &camera_view_model::recording_changed, &context,
                     [&](bool on) { order.push_back(on ? "recording" : "stopped"); });
    QObject::connect(model_.get(), &camera_view_model::record_saved, &context,
                     [&](const QString &path) { order.push_back("saved " + path); });
    QObject::connect(model_.get(), &camera_view_model::record_failed, &context,
                     [&](const QString &reason) { order.push_back("failed " + reason); });
    QSignalSpy stopped(model_.get(), &camera_view_model::all_activities_stopped);
    model_->toggle_recording();
    ASSERT_TRUE(model_->is_recording());
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager_->recording_duration_ms() >= 1500; }, 5000));
    c.act();
    // The file is reported as soon as the manager finished it, not at the next Stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() >= 3; }, 3000));
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[1], "stopped");
    ASSERT_TRUE(order[2].startsWith("saved ")) << order[2].toStdString();
    EXPECT_FALSE(model_->is_recording());
    EXPECT_FALSE(manager_->is_recording());
    files << order[2].mid(6);
    if (std::string(c.name) == "capture_ended") {
      // The camera's removal also stops everything: no second report of the file.
      ASSERT_TRUE(stopped.count() > 0 || stopped.wait(3000));
      EXPECT_EQ(order.size(), 3u);
    }
  }
  // Every file the manager finished reads back (read once the capture has come to rest).
  for (const QString &file : files) {
    const QStringList streams = probed_streams(file);
    EXPECT_TRUE(streams.contains("video")) << file.toStdString() << ": " << streams.join(',').toStdString();
  }
}

}  // namespace
