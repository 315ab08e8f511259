// Feeds the virtual camera from the pipeline: binds the backend the device manager owns,
// serialises every call into it with one lock, keeps its own running flag and maps the frame's
// pixel format to the backend's pixel kind.
#pragma once

#include "core/av/video_frame.h"
#include "platform/virtual_camera_i.h"

#include <QMutex>
#include <QObject>

#include <atomic>

namespace core::av {

class virtual_camera_sink : public QObject {
  Q_OBJECT

 public:
  explicit virtual_camera_sink(QObject *parent = nullptr);
  ~virtual_camera_sink() override;

  // Binds a backend (null unbinds); a running backend is stopped first.
  void set_camera(platform::vcam::virtual_camera_i *camera);
  bool configure(int width, int height, int fps);
  bool start();
  void stop();
  bool is_running() const { return running_.load(); }
  bool install();
  bool uninstall();
  platform::vcam::virtual_camera_capabilities_s capabilities();
  // Hands a valid frame to the running backend; anything else is ignored.
  void push_frame(const video_frame_s &frame);

 signals:
  void frame_ready(core::av::video_frame_s frame);
  void state_changed(bool running);
  void error_occurred(int code, QString msg);

 private:
  platform::vcam::virtual_camera_i *camera_ = nullptr;
  QMutex lock_;
  std::atomic<bool> running_{false};
  int width_ = 0;
  int height_ = 0;
  int fps_ = 0;
};

}  // namespace core::av
