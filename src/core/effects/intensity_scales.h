// Multipliers of the settings file for six effect values (group "beauty/intensity_scales" of
// config.ini), read once per adapter.
#pragma once

namespace core::beauty {

struct intensity_scales_s {
  float smooth = 1.0f;
  float whiten = 0.3f;
  float thin_face = 0.1f;
  float big_eye = 0.3f;
  float lipstick = 0.5f;
  float blusher = 1.0f;
};

// The stored values, each key falling back to its default; no range check.
intensity_scales_s read_intensity_scales();

}  // namespace core::beauty
