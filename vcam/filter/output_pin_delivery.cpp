// The pin's delivery thread: once per frame period it turns the newest frame of the block into one
// sample for the downstream pin, or, without a new one, repeats the picture it delivered last.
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
    pushed_frame_.assign(frame.begin(),
                         frame.begin() + static_cast<std::ptrdiff_t>(rgb24_payload_bytes(width, height)));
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
  win_com::com_apartment apartment(COINIT_MULTITHREADED);
  // The period is fixed for this run; a later change of rate only changes the sample times.
  const DWORD period = static_cast<DWORD>(1000 / bounded_fps(fps_.load()));
  while (running_.load()) {
    WaitForSingleObject(wake_event_, period);
    if (!running_.load() || !input_ || !allocator_) continue;
    if (deliver_new_frame()) continue;
    if (repeat_last_picture()) continue;
    deliver_pushed_frame();
  }
}

bool virtual_camera_output_pin::deliver_new_frame() {
  // A block that appears while the pin runs holds only frames written since the start.
  if (!reader_.is_open()) reader_.open(true);
  // Polling stays cheap: no sample is taken while nothing new is announced.
  if (!reader_.is_open() || !reader_.has_new_frame()) return false;
  BYTE *data = nullptr;
  win_com::com_ptr<IMediaSample> sample = acquire_sample(data);
  if (!sample) return false;
  int width = 0, height = 0, frame_fps = 0;
  // One pass: converted and flipped straight out of the block into the sample. A frame that
  // changed meanwhile is dropped with the sample; the period then repeats the last picture.
  const bool taken = reader_.read_frame_with(width, height, frame_fps, [&](const uint8_t *pixels, int w, int h) {
    return copy_frame_to_bitmap(pixels, w, h, data, connection_width_, connection_height_);
  });
  if (!taken) return false;
  if (frame_fps > 0 && bounded_fps(frame_fps) != fps_.load()) fps_.store(bounded_fps(frame_fps));
  // Kept apart from the block, which the writer may clear, resize or reopen right after.
  last_picture_.assign(data, data + rgb24_image_bytes(connection_width_, connection_height_));
  last_picture_width_ = connection_width_;
  last_picture_height_ = connection_height_;
  send_sample(sample.get());
  return true;
}

bool virtual_camera_output_pin::repeat_last_picture() {
  if (last_picture_.empty()) return false;
  BYTE *data = nullptr;
  win_com::com_ptr<IMediaSample> sample = acquire_sample(data);
  if (!sample) return false;
  copy_bitmap(last_picture_.data(), last_picture_width_, last_picture_height_, data, connection_width_,
              connection_height_);
  send_sample(sample.get());
  return true;
}

void virtual_camera_output_pin::deliver_pushed_frame() {
  int width = 0, height = 0;
  {
    std::lock_guard<std::mutex> guard(push_lock_);
    if (!pushed_pending_ || pushed_frame_.empty()) return;
    taken_push_.swap(pushed_frame_);
    pushed_frame_.clear();
    pushed_pending_ = false;
    width = pushed_width_;
    height = pushed_height_;
  }
  if (taken_push_.size() < rgb24_payload_bytes(width, height)) return;
  BYTE *data = nullptr;
  win_com::com_ptr<IMediaSample> sample = acquire_sample(data);
  if (!sample) return;
  if (!copy_frame_to_bitmap(taken_push_.data(), width, height, data, connection_width_, connection_height_)) return;
  send_sample(sample.get());
}

win_com::com_ptr<IMediaSample> virtual_camera_output_pin::acquire_sample(BYTE *&data) {
  const int out_width = connection_width_;
  const int out_height = connection_height_;
  if (out_width <= 0 || out_height <= 0) return {};
  win_com::com_ptr<IMediaSample> sample;
  if (FAILED(allocator_->GetBuffer(sample.put(), nullptr, nullptr, 0)) || !sample) return {};
  const int64_t length = rgb24_image_bytes(out_width, out_height);
  const LONG size = sample->GetSize();
  data = nullptr;
  if (size <= 0 || size < length || FAILED(sample->GetPointer(&data)) || !data) return {};
  return sample;
}

void virtual_camera_output_pin::send_sample(IMediaSample *sample) {
  sample->SetActualDataLength(static_cast<LONG>(rgb24_image_bytes(connection_width_, connection_height_)));
  sample->SetSyncPoint(TRUE);
  REFERENCE_TIME start_time = 0;
  REFERENCE_TIME stop_time = units_per_second / bounded_fps(fps_.load());
  sample->SetTime(&start_time, &stop_time);
  input_->Receive(sample);
}

}  // namespace platform::vcam
