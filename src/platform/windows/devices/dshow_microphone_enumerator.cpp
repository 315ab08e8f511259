// Microphone enumeration: the audio input devices, without loopback and virtual sources.
#include "platform/windows/devices/dshow_device_enumerator.h"

#include <array>

namespace platform {

namespace {

// Sources that record what the computer plays or what another program produces, not a voice.
constexpr std::array<const char *, 12> excluded_words = {
    "virtual",        "loopback",      "stereo mix",      "what u hear",
    "what you hear",  "audio cable",   "vb-audio",        "capture input",
    "streaming",      "virtual-audio-capturer", "screen-capture-recorder-audio", "waveout mix"};

bool excluded(const QString &name) {
  const QString lower = name.toLower();
  for (const char *word : excluded_words)
    if (lower.contains(QLatin1String(word))) return true;
  return false;
}

int read_wave_in_id(IPropertyBag *bag) {
  VARIANT value;
  VariantInit(&value);
  int id = -1;
  if (SUCCEEDED(bag->Read(u"WaveInId", &value, nullptr)) && value.vt == VT_I4) id = value.lVal;
  VariantClear(&value);
  return id;
}

}  // namespace

QList<audio_device_info_s> list_microphones() {
  QList<audio_device_info_s> microphones;
  HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(init) && init != RPC_E_CHANGED_MODE) return microphones;
  ICreateDevEnum *devices = nullptr;
  IEnumMoniker *monikers = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                 reinterpret_cast<void **>(&devices))) &&
      SUCCEEDED(devices->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, &monikers, 0)) && monikers) {
    monikers->Reset();
    IMoniker *moniker = nullptr;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
      if (!moniker) continue;
      IPropertyBag *bag = nullptr;
      if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(&bag))) &&
          bag) {
        audio_device_info_s microphone;
        microphone.name = read_property_bag_string(bag, u"FriendlyName");
        microphone.device_path = read_property_bag_string(bag, u"DevicePath");
        if (microphone.device_path.isEmpty()) microphone.device_path = microphone.name;
        microphone.wave_in_id = read_wave_in_id(bag);
        bag->Release();
        if (!microphone.name.isEmpty() && !excluded(microphone.name)) microphones.append(microphone);
      }
      moniker->Release();
      moniker = nullptr;
    }
  }
  if (monikers) monikers->Release();
  if (devices) devices->Release();
  if (SUCCEEDED(init)) CoUninitialize();
  return microphones;
}

}  // namespace platform
