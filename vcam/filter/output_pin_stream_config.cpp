// The pin's capture properties: its category (IKsPropertySet) and its one stream capability
// (IAMStreamConfig).
#include "virtual_camera_output_pin.h"

#include "rgb24_media_type.h"

#include <cstring>

namespace platform::vcam {

HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data,
                                                         DWORD data_size, DWORD *returned) {
  if (!IsEqualGUID(set, AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (!data && !returned) return E_POINTER;
  if (returned) *returned = sizeof(GUID);
  // Without a buffer the caller only asks for the size.
  if (!data) return S_OK;
  if (data_size < sizeof(GUID)) return E_UNEXPECTED;
  std::memcpy(data, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::QuerySupported(REFGUID set, DWORD id, DWORD *support) {
  if (!IsEqualGUID(set, AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (support) *support = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::SetFormat(AM_MEDIA_TYPE *type) {
  if (!type) return E_POINTER;
  int width = 0, height = 0, fps = 0;
  if (!read_settable_format(type, width, height, fps)) return VFW_E_INVALIDMEDIATYPE;
  std::lock_guard<std::mutex> guard(format_lock_);
  output_width_ = width;
  output_height_ = height;
  fps_.store(fps);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::GetFormat(AM_MEDIA_TYPE **type) {
  if (!type) return E_POINTER;
  format_s format = sync_output_format_from_shared();
  *type = new_rgb24_media_type(format.width, format.height, format.fps);
  return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::GetNumberOfCapabilities(int *count, int *size) {
  if (!count || !size) return E_POINTER;
  *count = 1;
  *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_output_pin::GetStreamCaps(int index, AM_MEDIA_TYPE **type, BYTE *caps) {
  if (index != 0) return S_FALSE;
  if (!type || !caps) return E_POINTER;
  format_s format = sync_output_format_from_shared();
  *type = new_rgb24_media_type(format.width, format.height, format.fps);
  if (!*type) return E_OUTOFMEMORY;
  VIDEO_STREAM_CONFIG_CAPS config;
  std::memset(&config, 0, sizeof(config));
  config.guid = FORMAT_VideoInfo;
  const SIZE size = {format.width, format.height};
  config.MinCroppingSize = size;
  config.MaxCroppingSize = size;
  config.MinOutputSize = size;
  config.MaxOutputSize = size;
  config.OutputGranularityX = 1;
  config.OutputGranularityY = 1;
  config.MinFrameInterval = units_per_second / format.fps;
  config.MaxFrameInterval = units_per_second / format.fps;
  std::memcpy(caps, &config, sizeof(config));
  return S_OK;
}

}  // namespace platform::vcam
