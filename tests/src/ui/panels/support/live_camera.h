// A panel's camera on the device host: the host serving the sample scenario under the test's root,
// the real device manager and view model connected to its C614, and, for a second process, a
// device session of its own on the same camera to read back what the panel set.
#pragma once

#include <QSignalSpy>
#include <QString>
#include <QTest>

#include <memory>
#include <string>

#include "core/device/device_manager.h"
#include "devhost/host_process.h"
#include "hal/device_description.h"
#include "hal/device_session.h"
#include "hal/factories.h"
#include "platform/windows/controls/win_hal_registration.h"
#include "viewmodels/camera_view_model.h"

#include <child_process.h>

namespace panel_test {

inline const QString c614_name = QStringLiteral("VelkCam C614");
inline const QString c614_path = QStringLiteral(
    "\\\\?\\usb#vid_7a51&pid_c614&mi_00#7&2f6a1c0d&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");

// The session a second process opens on the camera, as the device worker does; null when it
// does not open. Register the platform's creators first.
inline std::unique_ptr<hal::device_session> open_session(const QString &name, const QString &path) {
  hal::device_description_s description;
  description.device_path = path;
  description.friendly_name = name;
  description.open_path = path;
  const hal::device_model_e model = description.resolve_model();
  auto control = hal::create_uvc_control();
  if (!control) return nullptr;
  auto session = std::make_unique<hal::device_session>(
      std::move(control), hal::create_uvc_extension(static_cast<int>(model)), std::move(description), nullptr);
  if (!session->open()) return nullptr;
  return session;
}

// The device host, started by start() and stopped with the object.
class live_host {
 public:
  // An empty text when the host answers, else the reason.
  QString start() {
    platform::register_hal_platform_creators();
    std::string error;
    if (!host_.start(test_support::program_folder(), DEVHOST_SAMPLE_SCENARIO, error))
      return QString::fromStdString(error);
    return {};
  }
  ~live_host() { host_.stop(); }

 private:
  devhost::host_process host_;
};

// The view model on the real device manager with the C614 connected and its control session open.
struct live_camera {
  live_camera() : manager(std::make_shared<core::device_manager>()), model(manager) {}

  // An empty text when connected, else what went wrong.
  QString connect_c614() {
    QSignalSpy listed(&model, &camera_view_model::camera_list_changed);
    if (!QTest::qWaitFor([&] { return model.has_device(); }, 10000)) return QStringLiteral("no camera listed");
    QSignalSpy connected(&model, &camera_view_model::camera_connected);
    QSignalSpy ready(&model, &camera_view_model::control_session_ready);
    model.connect_camera(c614_path);
    if (!connected.count() && !connected.wait(10000)) return QStringLiteral("no connection outcome");
    if (!connected.at(0).at(0).toBool()) return connected.at(0).at(1).toString();
    if (!ready.count() && !ready.wait(10000)) return QStringLiteral("no control session");
    return {};
  }

  // Waits until the device worker has carried out every command queued before: it answers a
  // read after them.
  bool wait_for_worker(hal::uvc_control_code_e code = hal::uvc_control_code_e::brightness) {
    QSignalSpy answered(&model, &camera_view_model::control_value_updated);
    model.query_uvc_control(code);
    return QTest::qWaitFor(
        [&] {
          for (const QList<QVariant> &answer : answered) {
            if (answer.at(0).value<hal::uvc_control_code_e>() == code) return true;
          }
          return false;
        },
        10000);
  }

  std::shared_ptr<core::device_manager> manager;
  camera_view_model model;
};

}  // namespace panel_test
