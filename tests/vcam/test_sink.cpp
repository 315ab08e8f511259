#include "test_sink.h"

#include <mtype.h>

#include <chrono>
#include <cstring>

namespace vcam_test {

namespace {

// An allocator whose buffers never exceed a cap, as a downstream filter with its own fixed
// buffers would offer.
class capped_allocator final : public IMemAllocator {
 public:
  capped_allocator(IMemAllocator *inner, LONG cap) : inner_(inner), cap_(cap) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override {
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMemAllocator)) {
      *object = static_cast<IMemAllocator *>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) {
      inner_->Release();
      delete this;
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES *request, ALLOCATOR_PROPERTIES *actual) override {
    ALLOCATOR_PROPERTIES capped = *request;
    if (capped.cbBuffer > cap_) capped.cbBuffer = cap_;
    return inner_->SetProperties(&capped, actual);
  }
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES *props) override { return inner_->GetProperties(props); }
  HRESULT STDMETHODCALLTYPE Commit() override { return inner_->Commit(); }
  HRESULT STDMETHODCALLTYPE Decommit() override { return inner_->Decommit(); }
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample **sample, REFERENCE_TIME *start, REFERENCE_TIME *stop,
                                      DWORD flags) override {
    return inner_->GetBuffer(sample, start, stop, flags);
  }
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample *sample) override { return inner_->ReleaseBuffer(sample); }

 private:
  std::atomic<ULONG> refs_{1};
  IMemAllocator *inner_;
  LONG cap_;
};

}  // namespace

test_sink::test_sink(sink_options_s options) : options_(options) {
  if (!options_.offer_allocator) return;
  IMemAllocator *allocator = nullptr;
  if (FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                              reinterpret_cast<void **>(&allocator)))) {
    return;
  }
  offered_ =
      options_.allocator_buffer_cap > 0 ? new capped_allocator(allocator, options_.allocator_buffer_cap) : allocator;
}

test_sink::~test_sink() {
  release_held_samples();
  Disconnect();
  if (notified_) notified_->Release();
  if (offered_) offered_->Release();
}

HRESULT STDMETHODCALLTYPE test_sink::QueryInterface(REFIID iid, void **object) {
  if (!object) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IPin)) {
    *object = static_cast<IPin *>(this);
  } else if (IsEqualGUID(iid, IID_IMemInputPin) && options_.offer_mem_input) {
    *object = static_cast<IMemInputPin *>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE test_sink::AddRef() { return ++refs_; }

ULONG STDMETHODCALLTYPE test_sink::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE test_sink::ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) {
  if (!connector || !type) return E_POINTER;
  if (FAILED(options_.receive_connection_result)) return options_.receive_connection_result;
  std::lock_guard<std::mutex> guard(lock_);
  if (connector_) return VFW_E_ALREADY_CONNECTED;
  HRESULT hr = CopyMediaType(&type_, type);
  if (FAILED(hr)) return hr;
  connector->AddRef();
  connector_ = connector;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE test_sink::Disconnect() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!connector_) return S_FALSE;
  connector_->Release();
  connector_ = nullptr;
  FreeMediaType(&type_);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE test_sink::ConnectedTo(IPin **pin) {
  if (!pin) return E_POINTER;
  std::lock_guard<std::mutex> guard(lock_);
  *pin = connector_;
  if (!connector_) return VFW_E_NOT_CONNECTED;
  connector_->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE test_sink::ConnectionMediaType(AM_MEDIA_TYPE *type) {
  if (!type) return E_POINTER;
  std::lock_guard<std::mutex> guard(lock_);
  if (!connector_) return VFW_E_NOT_CONNECTED;
  return CopyMediaType(type, &type_);
}

HRESULT STDMETHODCALLTYPE test_sink::QueryPinInfo(PIN_INFO *info) {
  if (!info) return E_POINTER;
  std::memset(info, 0, sizeof(*info));
  info->dir = PINDIR_INPUT;
  std::memcpy(info->achName, u"In", sizeof(u"In"));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE test_sink::QueryDirection(PIN_DIRECTION *direction) {
  if (!direction) return E_POINTER;
  *direction = PINDIR_INPUT;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE test_sink::QueryId(WCHAR **id) {
  if (!id) return E_POINTER;
  *id = static_cast<WCHAR *>(CoTaskMemAlloc(sizeof(u"In")));
  if (!*id) return E_OUTOFMEMORY;
  std::memcpy(*id, u"In", sizeof(u"In"));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE test_sink::GetAllocator(IMemAllocator **allocator) {
  if (!allocator) return E_POINTER;
  *allocator = offered_;
  if (!offered_) return VFW_E_NO_ALLOCATOR;
  offered_->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE test_sink::NotifyAllocator(IMemAllocator *allocator, BOOL) {
  if (allocator) allocator->AddRef();
  if (notified_) notified_->Release();
  notified_ = allocator;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE test_sink::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *props) {
  if (!props) return E_POINTER;
  if (options_.required_align <= 0) return E_NOTIMPL;
  std::memset(props, 0, sizeof(*props));
  props->cbAlign = options_.required_align;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE test_sink::Receive(IMediaSample *sample) {
  if (!sample) return E_POINTER;
  received_sample_s record;
  BYTE *data = nullptr;
  sample->GetPointer(&data);
  LONG length = sample->GetActualDataLength();
  record.size = sample->GetSize();
  if (data && length > 0) record.data.assign(data, data + length);
  record.time_result = sample->GetTime(&record.start, &record.stop);
  record.sync_point = sample->IsSyncPoint() == S_OK;
  std::lock_guard<std::mutex> guard(lock_);
  if (options_.hold_samples) {
    sample->AddRef();
    held_.push_back(sample);
  }
  samples_.push_back(std::move(record));
  arrived_.notify_all();
  return S_OK;
}

void test_sink::release_held_samples() {
  std::vector<IMediaSample *> held;
  {
    std::lock_guard<std::mutex> guard(lock_);
    held.swap(held_);
  }
  for (IMediaSample *sample : held) sample->Release();
}

HRESULT STDMETHODCALLTYPE test_sink::ReceiveMultiple(IMediaSample **samples, LONG count, LONG *processed) {
  LONG done = 0;
  for (; done < count; ++done) Receive(samples[done]);
  if (processed) *processed = done;
  return S_OK;
}

bool test_sink::is_connected() const {
  std::lock_guard<std::mutex> guard(lock_);
  return connector_ != nullptr;
}

AM_MEDIA_TYPE test_sink::connection_type() const {
  std::lock_guard<std::mutex> guard(lock_);
  return type_;
}

std::vector<received_sample_s> test_sink::wait_for_samples(size_t count, int timeout_ms) {
  std::unique_lock<std::mutex> guard(lock_);
  arrived_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return samples_.size() >= count; });
  return samples_;
}

std::vector<received_sample_s> test_sink::samples() const {
  std::lock_guard<std::mutex> guard(lock_);
  return samples_;
}

void test_sink::clear_samples() {
  std::lock_guard<std::mutex> guard(lock_);
  samples_.clear();
}

}  // namespace vcam_test
