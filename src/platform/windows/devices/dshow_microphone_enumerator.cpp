// Microphone enumeration: the audio input devices, without loopback and virtual sources.
#include "platform/windows/devices/dshow_device_enumerator.h"

#include <array>

namespace platform {

namespace {

// Sources that record what the computer plays or what another program produces, not a voice.
constexpr std::array<const char *, 12> excluded_words = {"virtual",
                                                         "loopback",
                                                         "stereo mix",
                                                         "what u hear",
                                                         "what you hear",
                                                         "audio cable",
                                                         "vb-audio",
                                                         "capture input",
                                                         "streaming",
                                                         "virtual-audio-capturer",
                                                         "screen-capture-recorder-audio",
                                                         "waveout mix"};

// Matches each word anywhere in the lower-cased name, so the words in the table must be lower case
// themselves. "Stereo Mix (Line)" is excluded by "stereo mix", and "My Streaming Mic" by
// "streaming".
bool excluded(const QString &name) {
  const QString lower = name.toLower();
  for (const char *word : excluded_words)
    if (lower.contains(QLatin1String(word))) return true;
  return false;
}

// Gives -1 when the property is missing or is not a 32-bit integer, since 0 is a valid wave-in id.
int read_wave_in_id(IPropertyBag *bag) {
  VARIANT value;
  VariantInit(&value);
  int id = -1;
  if (SUCCEEDED(bag->Read(u"WaveInId", &value, nullptr)) && value.vt == VT_I4) id = value.lVal;
  // Cleared whatever type came back, because a value of another type, such as a string, may own
  // memory.
  VariantClear(&value);
  return id;
}

}  // namespace

QList<audio_device_info_s> list_microphones() {
  QList<audio_device_info_s> microphones;
  win_com::com_apartment apartment(COINIT_MULTITHREADED);
  // The caller gets the same empty list here as on a computer without microphones.
  if (!apartment.usable()) return microphones;
  for_each_device(CLSID_AudioInputDeviceCategory, [&](IMoniker *, IPropertyBag *bag) {
    audio_device_info_s microphone;
    microphone.name = read_property_bag_string(bag, u"FriendlyName");
    microphone.device_path = read_property_bag_string(bag, u"DevicePath");
    // A device without a path is identified by its name, so two such devices with equal names also
    // share their path.
    if (microphone.device_path.isEmpty()) microphone.device_path = microphone.name;
    microphone.wave_in_id = read_wave_in_id(bag);
    if (!microphone.name.isEmpty() && !excluded(microphone.name)) microphones.append(microphone);
    // Returned for skipped devices too; false would end the walk and lose the microphones after
    // them.
    return true;
  });
  return microphones;
}

}  // namespace platform
