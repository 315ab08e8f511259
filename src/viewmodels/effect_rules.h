// How the view model's effect state becomes the values and switches the pipeline receives.
#pragma once

namespace viewmodels {

// Eye contact is the face-shape effect with the eyes enlarged by at least this much.
inline constexpr float eye_contact_big_eye = 0.3f;

struct face_shape_s {
  float big_eye = 0.f;
  float thin_face = 0.f;
};

// The big-eye and thin-face values used for the switches and the stored slider values.
face_shape_s effective_face_shape(bool eye_contact, bool beauty, float big_eye, float thin_face);

struct effect_switches_s {
  bool beauty = false;
  bool body_shape = false;
  bool makeup = false;
  bool background_blur = false;
  bool background_replace = false;

  friend bool operator==(const effect_switches_s &, const effect_switches_s &) = default;
};

// The effect state the switches are computed from.
struct effect_state_s {
  bool sleeping = false;
  bool beauty = false;
  bool eye_contact = false;
  float thin_face = 0.f;
  float big_eye = 0.f;
  float lipstick = 0.f;
  float blusher = 0.f;
  bool bokeh = false;
  bool background_replace = false;  // switch on and an image chosen
  bool has_background_path = false;
};

// All off while the camera sleeps; replacement wins over blur.
effect_switches_s effect_switches(const effect_state_s &state);

}  // namespace viewmodels
