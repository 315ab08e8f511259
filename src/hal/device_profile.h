// The constant profile of each known camera model: its vendor extension unit and what the PTZ
// and gesture pages offer for it.
#pragma once

#include <cstdint>

#include <guiddef.h>

#include <QString>

#include "hal/device_model.h"

namespace hal {

struct device_profile_s {
  std::int32_t model;                 // 0 to 2
  GUID xu_guid;                       // the model's vendor extension unit
  std::uint8_t xu_enabled;            // only then does a session create an extension-unit client
  std::uint8_t second_unit_fallback;  // several units and no fixed one: the second unit or none
  std::int32_t xu_unit_index;         // fixed position of the vendor unit; -1 for none
  std::int32_t ptz_mode;              // 0 none, 1 UVC pan/tilt, >1 plus speed and extension moves
  std::uint8_t desktop_top_view;      // the gesture page offers the desktop top view switch
  std::uint8_t inverted_mount;        // the PTZ page offers the inverted-mount option
};

// The profile of C614, B717 or D473; null for UNKNOWN and any other value.
const device_profile_s *device_profile_for_model(device_model_e model);

// The profile's xu_enabled; false without a profile.
bool model_has_xu(device_model_e model);

// A profile exists for the model found in the path.
bool is_known_model_path(const QString &device_path);

}  // namespace hal
