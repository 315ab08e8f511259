// The filter's one output pin "Capture": offers 24-bit RGB in the size and rate the camera
// application announces (1920 x 1080 at 30 while it announces nothing), negotiates the
// allocator downstream and, while the filter runs, delivers one sample per frame period from its
// own thread.
#pragma once

#include "virtual_camera_shared_memory_reader.h"

#include <dshow.h>

#include <compat/com_object.h>

#include "com_guards.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform::vcam {

class virtual_camera_direct_show_filter;

class virtual_camera_output_pin final
    : public compat::com::part_of<virtual_camera_output_pin, compat::com::face<IPin, IID_IPin>,
                                  compat::com::face<IKsPropertySet, IID_IKsPropertySet>,
                                  compat::com::face<IAMStreamConfig, IID_IAMStreamConfig>> {
 public:
  // Lives inside the filter, which owns it and deletes it; its references are the filter's, so
  // a client that keeps the pin keeps its filter alive.
  explicit virtual_camera_output_pin(virtual_camera_direct_show_filter *filter);
  ~virtual_camera_output_pin();
  virtual_camera_output_pin(const virtual_camera_output_pin &) = delete;
  virtual_camera_output_pin &operator=(const virtual_camera_output_pin &) = delete;

  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin *receive_pin, const AM_MEDIA_TYPE *proposed) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin **pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE *type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO *info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION *direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(WCHAR **id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE *type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes **enumerator) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin **pins, ULONG *count) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // IKsPropertySet
  HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD id, LPVOID instance, DWORD instance_size, LPVOID data,
                                DWORD data_size) override;
  HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, LPVOID instance, DWORD instance_size, LPVOID data,
                                DWORD data_size, DWORD *returned) override;
  HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD *support) override;

  // IAMStreamConfig
  HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE *type) override;
  HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE **type) override;
  HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int *count, int *size) override;
  HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE **type, BYTE *caps) override;

  // Called by the filter: Run starts delivery, Stop ends it (both idempotent).
  HRESULT start();
  HRESULT stop();

  // A frame from inside this process (packed R, G, B, top row first), delivered only while the
  // block has given no frame. Frames whose buffer is shorter than their size are ignored.
  void push_frame(const std::vector<uint8_t> &frame, int width, int height);

 private:
  struct format_s {
    int width;
    int height;
    int fps;
  };

  // The offered format, refreshed from the block when it announces a valid one.
  format_s sync_output_format_from_shared();
  bool ensure_media_allocator(int width, int height);
  void release_connection();

  static DWORD WINAPI delivery_main(LPVOID self);
  void delivery_loop();
  // A new frame of the block, converted straight out of it into a sample and kept as the last
  // picture; false when there is none, no sample, or the frame changed while it was read.
  bool deliver_new_frame();
  // The last picture again, whatever became of the block since; false before the first one.
  bool repeat_last_picture();
  // A frame pushed from inside this process, delivered only while the block has given none.
  void deliver_pushed_frame();
  // A free sample with room for one picture of the connection's size, and its bytes; empty when
  // none can be had. send_sample stamps it and hands it downstream.
  win_com::com_ptr<IMediaSample> acquire_sample(BYTE *&data);
  void send_sample(IMediaSample *sample);

  virtual_camera_direct_show_filter *filter_;  // not counted: the filter owns this pin
  win_com::com_ptr<IPin> connected_;
  win_com::com_ptr<IMemInputPin> input_;
  win_com::com_ptr<IMemAllocator> allocator_;

  std::mutex push_lock_;
  std::vector<uint8_t> pushed_frame_;
  int pushed_width_ = 1920;
  int pushed_height_ = 1080;
  bool pushed_pending_ = false;

  std::atomic<bool> running_{false};
  HANDLE thread_ = nullptr;
  HANDLE wake_event_ = nullptr;

  // The offered format; the graph's threads read and change it under format_lock_, with their
  // own reader of the block, so they never touch the delivery thread's reader.
  std::mutex format_lock_;
  int output_width_ = 1920;
  int output_height_ = 1080;
  virtual_camera_shared_memory_reader format_reader_;
  std::atomic<int> fps_{30};

  // The size negotiated at Connect; every sample of the connection has it.
  int connection_width_ = 0;
  int connection_height_ = 0;

  // Owned by the delivery thread while it runs.
  virtual_camera_shared_memory_reader reader_;
  // The picture of the last sample delivered from the block (bottom-up B, G, R of the connection's
  // size then). Periods without a new frame repeat it: the block itself may be cleared, resized or
  // reopened right after a frame. It outlives a stop, so a restart repeats it too.
  std::vector<uint8_t> last_picture_;
  int last_picture_width_ = 0;
  int last_picture_height_ = 0;
  std::vector<uint8_t> taken_push_;

  bool allocator_owned_ = false;
};

}  // namespace platform::vcam
