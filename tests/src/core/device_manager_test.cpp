// The device manager with the real classes over the device host's sample scenario: the camera
// list, connecting, preview through the pipeline, a format change, unplug and plug with the
// debounce, and the failure routes of a preview.
#include "core/device/device_manager.h"
#include "core/errors/error_code.h"
#include "core/pipeline/video_pipeline.h"
#include "host_fixture.h"
#include "platform/windows/controls/win_hal_registration.h"
#include "qt_app.h"
#include "virtual_camera_shared_memory_reader.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

using core::device_manager;
using core_test::b717_path;
using core_test::c614_path;

class manager : public core_test::host_fixture {
 protected:
  void SetUp() override {
    static bool registered = [] {
      platform::register_hal_platform_creators();
      return true;
    }();
    (void)registered;
    core_test::application();
    host_fixture::SetUp();
    manager_ = std::make_unique<device_manager>();
  }
  void TearDown() override { manager_.reset(); }

  void refresh() {
    QSignalSpy listed(manager_.get(), &device_manager::camera_list_changed);
    manager_->refresh_cameras_async();
    ASSERT_TRUE(listed.wait(5000));
  }

  // Connects the C614 and starts its preview; returns when the first frame was announced.
  void preview_c614() {
    refresh();
    QSignalSpy connected(manager_.get(), &device_manager::camera_connected);
    manager_->switch_camera(c614_path);
    ASSERT_TRUE(connected.wait(5000));
    ASSERT_TRUE(connected.at(0).at(1).toBool());
    QSignalSpy first(manager_.get(), &device_manager::preview_first_frame_ready);
    manager_->start_preview_async();
    ASSERT_TRUE(first.wait(3000));
  }

  std::unique_ptr<device_manager> manager_;
};

QStringList names_of(const QList<platform::camera_device_info_s> &cameras) {
  QStringList names;
  for (const auto &camera : cameras) names << camera.name;
  return names;
}

TEST_F(manager, starts_with_nothing_selected) {
  EXPECT_EQ(manager_->current_device_model(), hal::device_model_e::UNKNOWN);
  EXPECT_EQ(manager_->capture_resolution(), QSize(-1, -1));
  EXPECT_EQ(manager_->capture_frame_rate(), 0);
  EXPECT_FALSE(manager_->is_previewing());
  EXPECT_EQ(manager_->current_microphone_index(), 0);
  EXPECT_EQ(manager_->device_state(c614_path), 0);
  auto frame = manager_->latest_frame();
  EXPECT_EQ(frame.width + frame.height + frame.stride + frame.format, 0);
  EXPECT_TRUE(frame.data.isEmpty());
  QSignalSpy connected(manager_.get(), &device_manager::camera_connected);
  manager_->switch_camera(QStringLiteral("no such camera"));
  ASSERT_EQ(connected.count(), 1);
  EXPECT_FALSE(connected.at(0).at(1).toBool());
  EXPECT_EQ(connected.at(0).at(2).toString(), QString::fromUtf8("设备未找到"));
}

TEST_F(manager, previews_the_camera_it_connects_and_follows_unplug_and_plug) {
  refresh();
  EXPECT_EQ(names_of(manager_->cameras()), (QStringList{"VelkCam C614", "VelkCam B717", "VelkCam D473"}));

  QSignalSpy connected(manager_.get(), &device_manager::camera_connected);
  QSignalSpy capabilities(manager_.get(), &device_manager::device_capabilities_ready);
  QSignalSpy session(manager_.get(), &device_manager::control_session_ready);
  manager_->switch_camera(c614_path);
  EXPECT_EQ(manager_->device_state(c614_path), core::CONNECTING);
  ASSERT_TRUE(connected.wait(5000));
  EXPECT_EQ(connected.at(0).at(0).toString(), c614_path);
  EXPECT_TRUE(connected.at(0).at(1).toBool());
  ASSERT_TRUE(QTest::qWaitFor([&] { return capabilities.count() == 1; }, 3000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return session.count() == 1; }, 3000));
  EXPECT_EQ(manager_->device_state(c614_path), core::CONNECTED);
  EXPECT_EQ(manager_->current_device_model(), hal::device_model_e::C614);
  EXPECT_TRUE(capabilities.at(0).at(0).value<hal::xu_capabilities_s>().any());
  // The control list comes from the worker; the GUI thread only reads copies.
  QList<hal::uvc_control_info_s> controls = manager_->uvc_controls();
  ASSERT_FALSE(controls.isEmpty());
  EXPECT_TRUE(manager_->refresh_uvc_controls(controls));

  QSignalSpy frames(manager_.get(), &device_manager::frame_ready);
  QSignalSpy formats(manager_.get(), &device_manager::capture_format_changed);
  QElapsedTimer timer;
  timer.start();
  manager_->start_preview_async();
  ASSERT_TRUE(frames.wait(2000));
  EXPECT_LT(timer.elapsed(), 2000);
  EXPECT_TRUE(manager_->is_previewing());
  ASSERT_TRUE(QTest::qWaitFor([&] { return formats.count() >= 1; }, 2000));
  EXPECT_EQ(formats.at(0).at(0).toSize(), QSize(1920, 1080));
  EXPECT_EQ(formats.at(0).at(1).toInt(), 30);
  EXPECT_EQ(manager_->latest_frame().width, 1920);

  manager_->set_capture_format(QStringLiteral(" 640 x 480 "), 0);
  ASSERT_TRUE(formats.wait(3000));
  EXPECT_EQ(formats.last().at(0).toSize(), QSize(640, 480));
  EXPECT_EQ(formats.last().at(1).toInt(), 30);
  frames.clear();
  ASSERT_TRUE(frames.wait(2000));
  EXPECT_EQ(manager_->latest_frame().width, 640);
  EXPECT_EQ(manager_->latest_frame().height, 480);

  // Unplug: the debounce pass 300 ms after the last event stops everything and picks the first
  // remaining supported camera without connecting it.
  ASSERT_TRUE(manager_->start_hotplug_monitor());
  std::vector<QString> order;
  QObject::connect(manager_.get(), &device_manager::all_activities_stopped, [&] { order.push_back("stopped"); });
  QObject::connect(manager_.get(), &device_manager::camera_list_changed, [&] { order.push_back("list"); });
  QObject::connect(manager_.get(), &device_manager::current_camera_changed,
                   [&](const platform::camera_device_info_s &camera) { order.push_back("current " + camera.name); });
  QSignalSpy listed(manager_.get(), &device_manager::camera_list_changed);
  ASSERT_EQ(devhost_command({"--unplug", core_test::c614_name.toStdString()}), 0);
  timer.restart();
  ASSERT_TRUE(listed.wait(3000));
  EXPECT_GE(timer.elapsed(), 250);
  QTest::qWait(300);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], "stopped");
  EXPECT_EQ(order[1], "list");
  EXPECT_EQ(order[2], "current VelkCam B717");
  EXPECT_FALSE(manager_->is_previewing());
  EXPECT_EQ(manager_->current_camera().device_path, b717_path);
  EXPECT_EQ(manager_->device_state(b717_path), core::DISCONNECTED);
  EXPECT_EQ(manager_->device_state(c614_path), core::DISCONNECTED);
  EXPECT_EQ(names_of(manager_->cameras()), (QStringList{"VelkCam B717", "VelkCam D473"}));

  order.clear();
  ASSERT_EQ(devhost_command({"--plug", core_test::c614_name.toStdString()}), 0);
  ASSERT_TRUE(listed.wait(3000));
  QTest::qWait(300);
  EXPECT_EQ(order, (std::vector<QString>{"list"}));
  EXPECT_EQ(manager_->current_camera().device_path, b717_path);
  manager_->stop_hotplug_monitor();
}

TEST_F(manager, a_failed_start_reports_one_device_error) {
  refresh();
  QSignalSpy connected(manager_.get(), &device_manager::camera_connected);
  manager_->switch_camera(c614_path);
  ASSERT_TRUE(connected.wait(5000));
  set_source(c614_path, "fault busy\n");
  QSignalSpy errors(manager_.get(), &device_manager::device_error);
  manager_->start_preview_async();
  ASSERT_TRUE(errors.wait(3000));
  EXPECT_FALSE(errors.wait(500)) << "one device_error per failed start";
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.at(0).at(0).toString(), c614_path);
  EXPECT_EQ(errors.at(0).at(1).toInt(), 1003);
  EXPECT_EQ(errors.at(0).at(2).toString(), core::error_message(1003));
  EXPECT_FALSE(manager_->is_previewing());
  EXPECT_EQ(manager_->video_pipeline(), nullptr);
}

TEST_F(manager, a_capture_that_ends_mid_preview_stops_the_preview_with_one_error) {
  preview_c614();
  QSignalSpy errors(manager_.get(), &device_manager::device_error);
  ASSERT_EQ(devhost_command({"--unplug", core_test::c614_name.toStdString()}), 0);
  ASSERT_TRUE(errors.wait(3000));
  EXPECT_FALSE(errors.wait(500));
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.at(0).at(1).toInt(), 1002);
  EXPECT_EQ(errors.at(0).at(2).toString(), core::error_message(1002));
  EXPECT_FALSE(manager_->is_previewing());
  EXPECT_EQ(manager_->capture_resolution(), QSize(-1, -1));
}

TEST_F(manager, stopping_a_preview_whose_capture_is_stuck_never_feeds_a_freed_pipeline) {
  refresh();
  QSignalSpy connected(manager_.get(), &device_manager::camera_connected);
  manager_->switch_camera(c614_path);
  ASSERT_TRUE(connected.wait(5000));
  // One picture every four seconds, paced inside the read: a stop waits out its 1,500 ms while the
  // capture thread still sleeps before its next picture.
  set_source(c614_path, "format lavfi\ninput testsrc2=size=64x48:rate=0.25,realtime=limit=20[out0]\n");
  QSignalSpy first(manager_.get(), &device_manager::preview_first_frame_ready);
  QSignalSpy frames(manager_.get(), &device_manager::frame_ready);
  manager_->start_preview_async();
  ASSERT_TRUE(first.wait(20000));
  // The pictures read while the stream was analysed come at once; once they stop coming the
  // capture thread sleeps until the next picture, four seconds after the last.
  while (frames.wait(500)) {
  }
  QElapsedTimer timer;
  timer.start();
  manager_->stop_preview();
  EXPECT_GE(timer.elapsed(), 1400);
  EXPECT_FALSE(manager_->is_previewing());
  EXPECT_EQ(manager_->video_pipeline(), nullptr);
}

TEST_F(manager, feeds_the_virtual_camera_block_and_removes_it_while_it_runs) {
  QSignalSpy backend(manager_.get(), &device_manager::virtual_camera_capabilities_changed);
  ASSERT_TRUE(backend.wait(3000)) << "the worker delivers the backend";
  preview_c614();
  QSignalSpy started(manager_.get(), &device_manager::virtual_camera_started);
  manager_->start_virtual_camera(0, 0, 30);
  ASSERT_EQ(started.count(), 1);
  ASSERT_TRUE(started.at(0).at(0).toBool()) << started.at(0).at(1).toString().toStdString();
  EXPECT_TRUE(manager_->is_virtual_camera_running());

  platform::vcam::virtual_camera_shared_memory_reader reader;
  ASSERT_TRUE(reader.open());
  std::vector<uint8_t> pixels;
  int width = 0, height = 0, fps = 0;
  ASSERT_TRUE(QTest::qWaitFor([&] { return reader.read_frame(pixels, width, height, fps); }, 3000));
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(height, 1080);
  EXPECT_EQ(fps, 30);
  EXPECT_EQ(pixels.size(), 1920u * 1080u * 3u);

  // Removal while frames flow: the camera stops under the sink's lock before the block goes.
  QSignalSpy removed(manager_.get(), &device_manager::virtual_camera_uninstalled);
  manager_->uninstall_virtual_camera_async();
  ASSERT_TRUE(removed.wait(30000));
  EXPECT_TRUE(removed.at(0).at(0).toBool()) << removed.at(0).at(1).toString().toStdString();
  EXPECT_FALSE(manager_->is_virtual_camera_running());
  QSignalSpy frames(manager_.get(), &device_manager::frame_ready);
  ASSERT_TRUE(frames.wait(2000)) << "the preview goes on";
  // Destroying the manager with a task queued and the preview running frees nothing twice.
  manager_->install_virtual_camera_async();
  manager_.reset();
}

}  // namespace
