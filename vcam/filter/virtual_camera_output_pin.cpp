// The pin's connection side: media types, connection and allocator negotiation, pin queries.
#include "virtual_camera_output_pin.h"

#include "module_state.h"
#include "rgb24_media_type.h"
#include "virtual_camera_direct_show_filter.h"
#include "virtual_camera_ids.h"
#include "virtual_camera_shared_memory.h"
#include "enum_media_types.h"

#include <cstring>

namespace platform::vcam {

virtual_camera_output_pin::virtual_camera_output_pin(virtual_camera_direct_show_filter *filter)
    : part_of(static_cast<IBaseFilter *>(filter)), filter_(filter) {
  wake_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  module_state::object_created();
}

virtual_camera_output_pin::~virtual_camera_output_pin() {
  stop();
  if (wake_event_) CloseHandle(wake_event_);
  release_connection();
  module_state::object_destroyed();
}

virtual_camera_output_pin::format_s virtual_camera_output_pin::sync_output_format_from_shared() {
  std::lock_guard<std::mutex> guard(format_lock_);
  if (!format_reader_.is_open()) format_reader_.open();
  int width = 0, height = 0, fps = 0;
  if (format_reader_.query_current_format(width, height, fps)) {
    output_width_ = width;
    output_height_ = height;
    if (fps > 0) fps_.store(bounded_fps(fps));
  }
  return {output_width_, output_height_, fps_.load()};
}

HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::Connect(IPin *receive_pin, const AM_MEDIA_TYPE *) {
  if (!receive_pin) return E_POINTER;
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  // The delivery thread reads the connection without a lock; it must not run meanwhile.
  if (running_.load()) return VFW_E_NOT_STOPPED;
  format_s format = sync_output_format_from_shared();
  AM_MEDIA_TYPE type;
  if (!build_rgb24_media_type(format.width, format.height, format.fps, &type)) return E_OUTOFMEMORY;
  HRESULT hr = receive_pin->ReceiveConnection(static_cast<IPin *>(this), &type);
  if (FAILED(hr)) {
    free_media_type_format(&type);
    return hr;
  }
  // From here on the downstream pin counts itself connected: every failure undoes that too.
  hr = receive_pin->QueryInterface(IID_IMemInputPin, input_.put_void());
  if (FAILED(hr)) (void)input_.detach();  // a failed query leaves nothing to release
  if (FAILED(hr) || !input_) {
    receive_pin->Disconnect();
    free_media_type_format(&type);
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  if (!ensure_media_allocator(format.width, format.height)) {
    input_.reset();
    receive_pin->Disconnect();
    free_media_type_format(&type);
    return E_FAIL;
  }
  connected_ = win_com::com_ptr<IPin>::copy(receive_pin);
  connection_width_ = format.width;
  connection_height_ = format.height;
  free_media_type_format(&type);
  return S_OK;
}

bool virtual_camera_output_pin::ensure_media_allocator(int width, int height) {
  if (!input_) return false;
  int64_t frame_bytes = rgb24_image_bytes(width, height);
  if (frame_bytes <= 0 || frame_bytes > 0x7FFFFFFF) return false;
  const LONG needed = static_cast<LONG>(frame_bytes);

  ALLOCATOR_PROPERTIES wanted = {2, needed, 1, 0};
  ALLOCATOR_PROPERTIES required = {};
  if (SUCCEEDED(input_->GetAllocatorRequirements(&required))) {
    if (required.cBuffers > wanted.cBuffers) wanted.cBuffers = required.cBuffers;
    if (required.cbAlign > wanted.cbAlign) wanted.cbAlign = required.cbAlign;
    if (required.cbPrefix > wanted.cbPrefix) wanted.cbPrefix = required.cbPrefix;
  }
  if (wanted.cbAlign < 1) wanted.cbAlign = 1;

  if (allocator_) {
    allocator_->Decommit();
    allocator_.reset();
  }
  allocator_owned_ = false;

  win_com::com_ptr<IMemAllocator> allocator;
  ALLOCATOR_PROPERTIES actual = {};
  if (FAILED(input_->GetAllocator(allocator.put()))) (void)allocator.detach();  // nothing to release
  // The downstream pin's allocator, unless it cannot give buffers of a picture's size.
  if (allocator && (FAILED(allocator->SetProperties(&wanted, &actual)) || actual.cbBuffer < needed)) allocator.reset();
  if (!allocator) {
    HRESULT hr =
        CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, allocator.put_void());
    if (FAILED(hr) || !allocator) return false;
    if (FAILED(allocator->SetProperties(&wanted, &actual)) || actual.cbBuffer < needed) return false;
    allocator_owned_ = true;
  }
  if (FAILED(allocator->Commit())) {
    allocator_owned_ = false;
    return false;
  }
  allocator_ = std::move(allocator);
  input_->NotifyAllocator(allocator_.get(), FALSE);
  return true;
}

HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::ReceiveConnection(IPin *, const AM_MEDIA_TYPE *) {
  return E_UNEXPECTED;
}

void virtual_camera_output_pin::release_connection() {
  if (allocator_) allocator_->Decommit();
  allocator_.reset();
  input_.reset();
  connected_.reset();
  allocator_owned_ = false;
  connection_width_ = 0;
  connection_height_ = 0;
}

HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::Disconnect() {
  if (!connected_) return S_FALSE;
  if (running_.load()) return VFW_E_NOT_STOPPED;
  release_connection();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::ConnectedTo(IPin **pin) {
  if (!pin) return E_POINTER;
  if (!connected_) {
    *pin = nullptr;
    return VFW_E_NOT_CONNECTED;
  }
  *pin = win_com::com_ptr<IPin>(connected_).detach();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::ConnectionMediaType(AM_MEDIA_TYPE *type) {
  if (!type) return E_POINTER;
  if (!connected_) {
    std::memset(type, 0, sizeof(*type));
    return VFW_E_NOT_CONNECTED;
  }
  // The connection keeps the size it was made with; the rate follows the camera application.
  format_s format = sync_output_format_from_shared();
  if (!build_rgb24_media_type(connection_width_, connection_height_, format.fps, type)) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::QueryPinInfo(PIN_INFO *info) {
  if (!info) return E_POINTER;
  filter_->AddRef();
  info->pFilter = filter_;
  info->dir = PINDIR_OUTPUT;
  std::memset(info->achName, 0, sizeof(info->achName));
  std::memcpy(info->achName, OUTPUT_PIN_NAME_W, sizeof(OUTPUT_PIN_NAME_W));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::QueryDirection(PIN_DIRECTION *direction) {
  if (!direction) return E_POINTER;
  *direction = PINDIR_OUTPUT;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::QueryId(WCHAR **id) {
  if (!id) return E_POINTER;
  *id = static_cast<WCHAR *>(CoTaskMemAlloc(sizeof(OUTPUT_PIN_NAME_W)));
  if (!*id) return E_OUTOFMEMORY;
  std::memcpy(*id, OUTPUT_PIN_NAME_W, sizeof(OUTPUT_PIN_NAME_W));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::QueryAccept(const AM_MEDIA_TYPE *type) {
  return is_acceptable_type(type) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::EnumMediaTypes(IEnumMediaTypes **enumerator) {
  if (!enumerator) return E_POINTER;
  format_s format = sync_output_format_from_shared();
  AM_MEDIA_TYPE type;
  if (!build_rgb24_media_type(format.width, format.height, format.fps, &type)) {
    *enumerator = nullptr;
    return E_OUTOFMEMORY;
  }
  *enumerator = new enum_media_types(type, 0);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::QueryInternalConnections(IPin **, ULONG *) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::EndOfStream() { return S_OK; }
HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::BeginFlush() { return S_OK; }
HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::EndFlush() { return S_OK; }
HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

}  // namespace platform::vcam
