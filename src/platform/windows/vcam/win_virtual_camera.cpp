#include "platform/windows/vcam/win_virtual_camera.h"

#include "platform/windows/vcam/vcam_frame_convert.h"
#include "platform/windows/vcam/vcam_registration.h"

#include "virtual_camera_shared_memory.h"
#include "virtual_camera_shared_memory_writer.h"

#include <QCoreApplication>

namespace platform::vcam {

namespace {

constexpr const char *registration_programs[] = {"Veilwright64.exe", "Veilwright32.exe"};

}  // namespace

win_virtual_camera::win_virtual_camera(QString application_folder)
    : application_folder_(std::move(application_folder)),
      writer_(std::make_unique<virtual_camera_shared_memory_writer>()) {}

win_virtual_camera::~win_virtual_camera() {
  std::lock_guard<std::mutex> guard(writer_lock_);
  close_writer_locked();
  running_ = false;
  writer_.reset();
}

void win_virtual_camera::run_registration_tools(bool install) {
  // Each program runs only when it is shipped; its own answer is not used, the registration
  // check that follows decides.
  for (const char *program : registration_programs) {
    run_registration_tool(application_folder_, QString::fromLatin1(program), install);
  }
}

bool win_virtual_camera::install() {
  if (is_filter_installed()) {
    registered_ = true;
    return true;
  }
  run_registration_tools(true);
  registered_ = is_filter_installed();
  return registered_;
}

bool win_virtual_camera::uninstall() {
  stop();
  run_registration_tools(false);
  if (is_filter_registered()) {
    registered_ = true;
    return false;
  }
  registered_ = is_filter_listed();
  return !registered_;
}

bool win_virtual_camera::configure(int width, int height, int fps) {
  if (!is_valid_resolution(width, height)) return false;
  std::lock_guard<std::mutex> guard(writer_lock_);
  width_ = width;
  height_ = height;
  if (fps > 0) fps_ = fps;
  if (writer_ && writer_->is_open() && (open_width_ != width_ || open_height_ != height_ || open_fps_ != fps_)) {
    // The next frame opens the block again with the new values; running stays as it is.
    close_writer_locked();
  }
  return true;
}

bool win_virtual_camera::start() {
  if (running_) return true;
  // Installing may wait for the registration programs; no lock is held meanwhile.
  if (!registered_ && !install()) return false;
  std::lock_guard<std::mutex> guard(writer_lock_);
  if (!writer_) return false;
  if (writer_->is_open()) {
    if (open_width_ == width_ && open_height_ == height_ && open_fps_ == fps_) {
      running_ = true;
      return true;
    }
    close_writer_locked();
  }
  if (!open_writer_locked(width_, height_, fps_)) return false;
  running_ = true;
  return true;
}

void win_virtual_camera::stop() {
  std::lock_guard<std::mutex> guard(writer_lock_);
  close_writer_locked();
  running_ = false;
}

bool win_virtual_camera::push_frame(const uint8_t *data, int width, int height, int pixel_kind, int stride) {
  if (width <= 0 || height <= 0 || !data || !writer_) return false;
  // A frame the block cannot carry is refused before anything is converted or reopened.
  if (!is_valid_resolution(width, height)) return false;
  if (!running_ && !start()) return false;
  if (!convert_to_rgb24(data, width, height, pixel_kind, stride, frame_buffer_)) return false;

  std::lock_guard<std::mutex> guard(writer_lock_);
  // Stopped (or uninstalled) since this frame began: it is not published.
  if (!running_) return false;
  if (!writer_->is_open() || open_width_ != width || open_height_ != height || open_fps_ != fps_) {
    // The frame's own size wins over the configured one.
    if (!open_writer_locked(width, height, fps_)) return false;
  }
  return writer_->write_frame(frame_buffer_.data(), width, height);
}

bool win_virtual_camera::is_running() { return running_; }

virtual_camera_capabilities_s win_virtual_camera::capabilities() {
  virtual_camera_capabilities_s caps;
  caps.supported = true;
  caps.installed = is_filter_installed();
  caps.install_required = !caps.installed;
  caps.running = running_;
  caps.display_name = QStringLiteral("Velk Virtual Camera");
  caps.max_width = max_width;
  caps.max_height = max_height;
  return caps;
}

bool win_virtual_camera::open_writer_locked(int width, int height, int fps) {
  // open closes any block the writer held first.
  if (!writer_->open(width, height, fps)) {
    open_width_ = open_height_ = open_fps_ = 0;
    return false;
  }
  open_width_ = width;
  open_height_ = height;
  open_fps_ = fps;
  return true;
}

void win_virtual_camera::close_writer_locked() {
  if (writer_) writer_->close();
  open_width_ = open_height_ = open_fps_ = 0;
}

std::unique_ptr<virtual_camera_i> make_virtual_camera() {
  return std::make_unique<win_virtual_camera>(QCoreApplication::applicationDirPath());
}

}  // namespace platform::vcam
