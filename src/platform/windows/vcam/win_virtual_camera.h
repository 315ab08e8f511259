// The virtual camera on Windows: the filter is registered by the console programs Veilwright64
// (and Veilwright32 where it is shipped) beside the application, and frames reach it through the
// shared-memory frame block, converted to packed R, G, B.
#pragma once

#include "platform/virtual_camera_i.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::vcam {

class virtual_camera_shared_memory_writer;

class win_virtual_camera final : public virtual_camera_i {
 public:
  // application_folder holds the registration programs.
  explicit win_virtual_camera(QString application_folder);
  ~win_virtual_camera() override;
  win_virtual_camera(const win_virtual_camera &) = delete;
  win_virtual_camera &operator=(const win_virtual_camera &) = delete;

  bool install() override;
  bool uninstall() override;
  bool configure(int width, int height, int fps) override;
  bool start() override;
  void stop() override;
  bool push_frame(const uint8_t *data, int width, int height, int pixel_kind, int stride) override;
  bool is_running() override;
  virtual_camera_capabilities_s capabilities() override;

  static constexpr int max_width = 3840;
  static constexpr int max_height = 2160;

 private:
  void run_registration_tools(bool install);
  // The caller holds writer_lock_.
  bool open_writer_locked(int width, int height, int fps);
  void close_writer_locked();

  QString application_folder_;
  // Cache of the last registration check: decides whether start has to install first. Touched by
  // the pool threads that install and uninstall as well as by the sink's callers.
  std::atomic<bool> registered_{false};
  std::atomic<bool> running_{false};
  int fps_ = 30;
  int width_ = 1920;
  int height_ = 1080;
  int open_width_ = 0;
  int open_height_ = 0;
  int open_fps_ = 0;
  std::vector<uint8_t> frame_buffer_;
  std::unique_ptr<virtual_camera_shared_memory_writer> writer_;
  // Guards the writer, the requested and the open values: uninstall (and so stop) runs on a pool
  // thread while the pipeline thread may be copying a frame into the mapped block, which must
  // not be unmapped under it.
  std::mutex writer_lock_;
};

}  // namespace platform::vcam
