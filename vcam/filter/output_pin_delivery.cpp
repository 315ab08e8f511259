// The pin's delivery thread: once per frame period it turns the newest frame of the block (or,
// without a new one, the last frame again) into one sample for the downstream pin.
#include "virtual_camera_output_pin.h"

#include "frame_copy.h"
#include "rgb24_media_type.h"
#include "virtual_camera_shared_memory.h"

#include <objbase.h>

namespace platform::vcam {

namespace {
// How long stop waits for the thread before it releases a wait for a buffer held downstream.
constexpr DWORD stop_grace_ms = 3000;
}  // namespace

HRESULT virtual_camera_output_pin::start() {
  if (running_.load()) return S_OK;
  reader_.open();
  sync_output_format_from_shared();
  // A stop that had to break a buffer wait left the allocator decommitted.
  if (allocator_) allocator_->Commit();
  running_.store(true);
  thread_ = CreateThread(nullptr, 0, delivery_main, this, 0, nullptr);
  return S_OK;
}

HRESULT virtual_camera_output_pin::stop() {
  if (!running_.load()) return S_OK;
  running_.store(false);
  if (wake_event_) SetEvent(wake_event_);
  if (thread_) {
    if (WaitForSingleObject(thread_, stop_grace_ms) != WAIT_OBJECT_0) {
      // The thread is most likely waiting for a free buffer that downstream keeps; decommitting
      // ends that wait. The reader and the frame buffers stay until the thread has ended.
      if (allocator_) allocator_->Decommit();
      WaitForSingleObject(thread_, INFINITE);
    }
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  reader_.close();
  return S_OK;
}

void virtual_camera_output_pin::push_frame(const std::vector<uint8_t> &frame, int width, int height) {
  if (!is_valid_resolution(width, height) || frame.size() < rgb24_payload_bytes(width, height)) return;
  {
    std::lock_guard<std::mutex> guard(push_lock_);
    pushed_frame_.assign(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(rgb24_payload_bytes(width, height)));
    pushed_width_ = width;
    pushed_height_ = height;
    pushed_pending_ = true;
  }
  if (wake_event_) SetEvent(wake_event_);
}

DWORD WINAPI virtual_camera_output_pin::delivery_main(LPVOID self) {
  static_cast<virtual_camera_output_pin *>(self)->delivery_loop();
  return 0;
}

void virtual_camera_output_pin::delivery_loop() {
  HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // The period is fixed for this run; a later change of rate only changes the sample times.
  const DWORD period = static_cast<DWORD>(1000 / bounded_fps(fps_.load()));
  while (running_.load()) {
    WaitForSingleObject(wake_event_, period);
    if (!running_.load() || !input_ || !allocator_) continue;
    deliver_one_period();
  }
  if (SUCCEEDED(com)) CoUninitialize();
}

bool virtual_camera_output_pin::take_pushed_frame() {
  std::lock_guard<std::mutex> guard(push_lock_);
  if (!pushed_pending_ || pushed_frame_.empty()) return false;
  taken_push_.swap(pushed_frame_);
  pushed_frame_.clear();
  pushed_pending_ = false;
  taken_push_width_ = pushed_width_;
  taken_push_height_ = pushed_height_;
  return true;
}

void virtual_camera_output_pin::deliver_one_period() {
  const int out_width = connection_width_;
  const int out_height = connection_height_;
  if (out_width <= 0 || out_height <= 0) return;
  if (!reader_.is_open()) reader_.open();
  const bool fresh = reader_.is_open() && reader_.has_new_frame();
  // A frame pushed from inside this process counts only while the block has given nothing.
  const bool pushed = !fresh && last_frame_.empty() && take_pushed_frame();
  if (!fresh && last_frame_.empty() && !pushed) return;

  IMediaSample *sample = nullptr;
  if (FAILED(allocator_->GetBuffer(&sample, nullptr, nullptr, 0)) || !sample) return;
  const int64_t length = rgb24_image_bytes(out_width, out_height);
  BYTE *data = nullptr;
  const LONG size = sample->GetSize();
  if (size <= 0 || size < length || FAILED(sample->GetPointer(&data)) || !data) {
    sample->Release();
    return;
  }

  bool converted = false;
  bool read = false;
  if (fresh) {
    // Each band of the new frame is converted while it is still in the cache.
    bool cleared = false;
    bool rows_converted = true;
    int width = 0, height = 0, fps = 0;
    read = reader_.read_frame(current_frame_, width, height, fps,
                              [&](const uint8_t *frame, int w, int h, int first_row, int row_count) {
                                if (!cleared) {
                                  clear_uncovered(w, h, data, out_width, out_height);
                                  cleared = true;
                                }
                                rows_converted = convert_rows(frame, w, h, first_row, row_count, data, out_width,
                                                              out_height) &&
                                                 rows_converted;
                              });
    if (read) {
      if (bounded_fps(fps) != fps_.load()) fps_.store(bounded_fps(fps));
      last_frame_.swap(current_frame_);
      last_width_ = width;
      last_height_ = height;
      converted = rows_converted;
    }
  }
  if (!read) {
    // No new frame after all (it changed under the copy): the last frame again, or the pushed one.
    if (!last_frame_.empty()) {
      converted = copy_frame_to_bitmap(last_frame_.data(), last_width_, last_height_, data, out_width, out_height);
    } else if (pushed) {
      converted =
          copy_frame_to_bitmap(taken_push_.data(), taken_push_width_, taken_push_height_, data, out_width, out_height);
    }
  }
  if (!converted) {
    sample->Release();
    return;
  }
  sample->SetActualDataLength(static_cast<LONG>(length));
  sample->SetSyncPoint(TRUE);
  REFERENCE_TIME start_time = 0;
  REFERENCE_TIME stop_time = units_per_second / bounded_fps(fps_.load());
  sample->SetTime(&start_time, &stop_time);
  input_->Receive(sample);
  sample->Release();
}

}  // namespace platform::vcam
