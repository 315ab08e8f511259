// A DirectShow input pin for tests: it connects to the filter's output pin, offers (or refuses)
// an allocator and records every sample it receives.
#pragma once

#include <dshow.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vcam_test {

struct received_sample_s {
  std::vector<uint8_t> data;  // the sample's actual data
  LONG size = 0;              // the buffer's size
  HRESULT time_result = E_FAIL;
  REFERENCE_TIME start = -1;
  REFERENCE_TIME stop = -1;
  bool sync_point = false;
};

struct sink_options_s {
  HRESULT receive_connection_result = S_OK;
  bool offer_mem_input = true;
  bool offer_allocator = true;
  LONG allocator_buffer_cap = 0;  // above 0: the offered allocator never gives larger buffers
  LONG required_align = 0;        // above 0: asked for in GetAllocatorRequirements
  bool hold_samples = false;      // keep every sample received, as a slow renderer would
};

class test_sink final : public IPin, public IMemInputPin {
 public:
  explicit test_sink(sink_options_s options = {});
  test_sink(const test_sink &) = delete;
  test_sink &operator=(const test_sink &) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Connect(IPin *, const AM_MEDIA_TYPE *) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin **pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE *type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO *info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION *direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(WCHAR **id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE *) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin **, ULONG *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator **allocator) override;
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator *allocator, BOOL read_only) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES *props) override;
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample *sample) override;
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample **samples, LONG count, LONG *processed) override;
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }

  bool is_connected() const;
  // The media type given at ReceiveConnection (valid while connected).
  AM_MEDIA_TYPE connection_type() const;
  IMemAllocator *offered_allocator() const { return offered_; }
  IMemAllocator *notified_allocator() const { return notified_; }

  // Waits until at least count samples arrived (or the time-out passed) and returns all so far.
  std::vector<received_sample_s> wait_for_samples(size_t count, int timeout_ms);
  std::vector<received_sample_s> samples() const;
  void clear_samples();
  // Gives back the samples kept with hold_samples.
  void release_held_samples();

 private:
  ~test_sink();

  std::atomic<ULONG> refs_{1};
  sink_options_s options_;
  mutable std::mutex lock_;
  std::condition_variable arrived_;
  IPin *connector_ = nullptr;
  AM_MEDIA_TYPE type_{};
  IMemAllocator *offered_ = nullptr;
  IMemAllocator *notified_ = nullptr;
  std::vector<received_sample_s> samples_;
  std::vector<IMediaSample *> held_;
};

}  // namespace vcam_test
