// The device host serving the sample scenario under the test's root, with the verbs the capture
// tests use: a camera's video source replaced (a media file, a failing open), plug and unplug.
#pragma once

#include "core/av/capture_config.h"
#include "core/capture/ffmpeg_runtime.h"
#include "devhost/host_process.h"
#include "platform/capture_devices.h"

#include <child_process.h>
#include <compat/devhost.h>
#include <gtest/gtest.h>
#include <media_clip.h>

#include <cstdlib>
#include <string>

namespace core_test {

inline const QString c614_name = QStringLiteral("VelkCam C614");
inline const QString c614_path = QStringLiteral(
    "\\\\?\\usb#vid_7a51&pid_c614&mi_00#7&2f6a1c0d&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
inline const QString b717_path = QStringLiteral(
    "\\\\?\\usb#vid_7a51&pid_b717&mi_00#7&11d3e5a7&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");

inline const QString d473_path = QStringLiteral(
    "\\\\?\\usb#vid_7a51&pid_d473&mi_00#7&3a90b412&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");

inline platform::camera_device_info_s c614() {
  platform::camera_device_info_s camera;
  camera.name = c614_name;
  camera.device_path = c614_path;
  return camera;
}

inline platform::camera_device_info_s d473() {
  platform::camera_device_info_s camera;
  camera.name = QStringLiteral("VelkCam D473");
  camera.device_path = d473_path;
  return camera;
}

inline core::av::audio_cap_config_s microphone_on() {
  core::av::audio_cap_config_s audio;
  audio.enabled = true;
  audio.device_name = QStringLiteral("Microphone (VelkCam C614)");
  return audio;
}

class host_fixture : public testing::Test {
 protected:
  void SetUp() override {
    // The device manager does this before every preview; the capture alone needs it too.
    core::av::ensure_ffmpeg_initialized();
    std::string error;
    ASSERT_TRUE(host_.start(test_support::program_folder(), DEVHOST_SAMPLE_SCENARIO, error)) << error;
  }

  // Plays `text` (lines of the "camera.video_source.set" verb) for the camera from now on.
  static void set_source(const QString &camera_path, const std::string &text) {
    compat::devhost::reply_s reply;
    ASSERT_TRUE(compat::devhost::request("camera.video_source.set", camera_path.toStdString(), text, reply));
    ASSERT_EQ(reply.status, 0u);
  }

  // Writes a clip under the test's root and plays it for the camera; `analyse` false makes the
  // capture open it without decoding ahead (as a camera stream that announces no pixel format).
  static std::string play_clip(const QString &camera_path, const std::string &name, const mediagen::clip_s &clip,
                               bool analyse = true) {
    const std::string file = std::string(getenv("COMPAT_ROOT")) + "/" + name;
    std::string error;
    EXPECT_TRUE(mediagen::write_clip(file, clip, error)) << error;
    std::string text = "format \ninput " + file + "\n";
    if (!analyse) text += "option probesize=32\n";
    set_source(camera_path, text);
    return file;
  }

  static int devhost_command(const std::vector<std::string> &args) {
    return devhost::run_devhost(test_support::program_folder(), args);
  }

  devhost::host_process host_;
};

}  // namespace core_test
