// Device source of the device host: the cameras it serves are video input devices (with their
// controls), its microphones audio input devices. Each enumeration reads the host's published
// state, so a device plugged or unplugged in the host appears or goes at the next enumeration.
#include "dshow/dshow_capture_internal.h"
#include "dshow/dshow_internal.h"
#include "internal.h"

#include <compat/camera_controls.h>
#include <compat/guid_text.h>

#include <cctype>

namespace compat::dshow {

namespace {

std::u16string wide(const std::string &text) { return compat::widen(text.c_str(), text.size()); }

device_entry_s camera_entry(const compat::devhost::camera_s &camera) {
  device_entry_s entry;
  entry.display_name = u"@device:pnp:" + wide(lower(camera.path));
  entry.properties = {{u"FriendlyName", wide(camera.name)},
                      {u"DevicePath", wide(camera.path)},
                      {u"CLSID", compat::guid_to_wide_text(CLSID_Proxy)}};
  // The camera's controls live in the host: the filter answers IAMVideoProcAmp,
  // IAMCameraControl and IKsControl by sending each request there.
  entry.create_filter = [camera](REFIID iid, void **object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IBaseFilter *inner = nullptr;
    HRESULT hr =
        create_capture_filter(wide(camera.name), CLSID_Proxy, camera_pin_formats(camera), camera.topology,
                              sizeof(VIDEO_STREAM_CONFIG_CAPS), IID_IBaseFilter, reinterpret_cast<void **>(&inner));
    if (FAILED(hr)) return hr;
    hr = compat::camera::wrap_camera_filter(camera.path, inner, iid, object);
    inner->Release();
    return hr;
  };
  return entry;
}

// wave_index: the device's place among the wave input devices, which the platform reports as
// "WaveInId".
device_entry_s microphone_entry(const compat::devhost::microphone_s &microphone, int32_t wave_index) {
  device_entry_s entry;
  entry.display_name = u"@device:cm:" + compat::guid_to_wide_text(CLSID_AudioInputDeviceCategory) + u"\\wave:" +
                       wide(microphone.path.empty() ? microphone.name : lower(microphone.path));
  entry.properties = {{u"FriendlyName", wide(microphone.name)},
                      {u"CLSID", compat::guid_to_wide_text(CLSID_AudioRecord)}};
  // Wave input devices without an interface path report none, as the platform's do.
  if (!microphone.path.empty()) entry.properties.emplace_back(u"DevicePath", wide(microphone.path));
  entry.numbers = {{u"WaveInId", wave_index}};
  entry.create_filter = [microphone](REFIID iid, void **object) {
    return create_capture_filter(wide(microphone.name), CLSID_AudioRecord, microphone_pin_formats(microphone), {},
                                 sizeof(AUDIO_STREAM_CONFIG_CAPS), iid, object);
  };
  return entry;
}

class host_devices final : public device_source_i {
 public:
  std::vector<device_entry_s> devices(REFCLSID category) override {
    std::vector<device_entry_s> result;
    bool video = category == CLSID_VideoInputDeviceCategory;
    bool audio = category == CLSID_AudioInputDeviceCategory;
    if (!video && !audio) return result;
    auto state = compat::devhost::read_state();
    if (!state) return result;
    if (video)
      for (const auto &camera : state->cameras) result.push_back(camera_entry(camera));
    if (audio) {
      int32_t wave_index = 0;
      for (const auto &microphone : state->microphones) result.push_back(microphone_entry(microphone, wave_index++));
    }
    return result;
  }
};

host_devices source;
const bool registered = [] {
  add_device_source(&source);
  return true;
}();

}  // namespace

}  // namespace compat::dshow
