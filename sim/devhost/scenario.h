// A scenario: the devices one device host serves, read from a JSON file.
//
//   {
//     "cameras": [{
//       "name": "VelkCam C614",                 FriendlyName
//       "vid": "7A51", "pid": "C614",           USB ids (hexadecimal text)
//       "serial": "C614-00000001",              USB serial number string
//       "path": "\\\\?\\usb#vid_7a51&...",      optional; built from the ids and serial when absent
//       "present": true,                        plugged in when the host starts (default true)
//       "source": {"format": "lavfi", "input": "..."} or {"file": "clip.mp4"}
//                                               FFmpeg source of picture and sound; default: a
//                                               test pattern at the first format's size and a tone
//       "topology": ["camera_terminal", "processing_unit", "extension_unit"],
//                                               optional; default: camera terminal, processing
//                                               unit, one node per extension unit
//       "extension_units": [{"guid": "{...}", "unit_id": 4, "num_controls": 10, "controls": "ff03"}],
//       "formats": [{"subtype": "MJPG", "width": 1920, "height": 1080, "fps": [30, 15],
//                    "format_block": "VideoInfo" | "VideoInfo2"}]
//                                               "fps" (first = default) or "intervals" (100 ns)
//       "storage": {"letter": "E", "version": "V1.0.0"}
//                                               optional: the camera also shows a storage volume
//                                               with this drive letter (SCSI vendor commands)
//     }],
//     "microphones": [{"name": "...", "path": "...", "present": true,
//                      "formats": [{"channels": 2, "rate": 48000, "bits": 16}]}]
//   }
#pragma once

#include <compat/devhost.h>

#include <string>
#include <vector>

namespace devhost {

template <typename T>
struct served_s {
  T device;
  bool present = true;
};

// A camera's storage volume: its drive letter (upper case) and the version its firmware reports.
struct camera_storage_s {
  std::string camera_path;
  char letter = 0;
  std::string version;
};

struct scenario_s {
  std::vector<served_s<compat::devhost::camera_s>> cameras;
  std::vector<camera_storage_s> storages;
  std::vector<served_s<compat::devhost::microphone_s>> microphones;
};

// Reads a scenario; on failure returns false with a message naming what is wrong.
bool load_scenario(const std::string &file, scenario_s &scenario, std::string &error);
bool parse_scenario(const std::string &text, scenario_s &scenario, std::string &error);

// 10,000,000 / fps in whole 100 ns units, as camera descriptors list frame intervals (30 -> 333333).
int64_t interval_of_fps(int fps);

}  // namespace devhost
