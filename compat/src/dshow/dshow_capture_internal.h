// Capture filters of the device host's cameras and microphones: what the device source needs
// to build them.
#pragma once
#include <compat/devhost.h>
#include <compat/dshow_capture.h>
#include <dshow.h>

#include <string>
#include <vector>

namespace compat::dshow {

// One media type a capture pin offers, with the stream capabilities record that goes with it
// (VIDEO_STREAM_CONFIG_CAPS or AUDIO_STREAM_CONFIG_CAPS bytes).
struct pin_format_s {
  GUID majortype{};
  GUID subtype{};
  GUID formattype{};
  bool fixed_size = true;
  bool temporal_compression = false;
  ULONG sample_size = 0;
  std::vector<BYTE> format;
  std::vector<BYTE> caps;
};

std::vector<pin_format_s> camera_pin_formats(const compat::devhost::camera_s &camera);
std::vector<pin_format_s> microphone_pin_formats(const compat::devhost::microphone_s &microphone);

// A capture filter with one output pin offering formats; with a non-empty topology it also
// reports its kernel-streaming topology.
HRESULT create_capture_filter(const std::u16string &name, const CLSID &clsid, std::vector<pin_format_s> formats,
                              std::vector<compat::devhost::topology_node_e> topology, size_t caps_size, REFIID iid,
                              void **object);

}  // namespace compat::dshow
