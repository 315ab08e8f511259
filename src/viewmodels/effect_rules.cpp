/*
 * Turns the stored effect state into face-shape values and pipeline switches. Both functions
 * depend on their arguments alone.
 */
#include "viewmodels/effect_rules.h"

#include <algorithm>

namespace viewmodels {

face_shape_s effective_face_shape(bool eye_contact, bool beauty, float big_eye, float thin_face) {
  // Sliders are ignored without beauty: eye contact gives 0.3 and 0, otherwise both are zero.
  if (!beauty) return eye_contact ? face_shape_s{eye_contact_big_eye, 0.f} : face_shape_s{};
  return {eye_contact ? std::max(eye_contact_big_eye, big_eye) : big_eye, thin_face};
}

effect_switches_s effect_switches(const effect_state_s &state) {
  effect_switches_s switches;
  if (state.sleeping) return switches;
  switches.beauty = state.beauty;
  // Eye contact needs face shaping even with both sliders at zero.
  switches.body_shape = state.eye_contact || (state.beauty && (state.thin_face > 0.f || state.big_eye > 0.f));
  switches.makeup = state.beauty && (state.lipstick > 0.f || state.blusher > 0.f);
  switches.background_replace = state.background_replace && state.has_background_path;
  switches.background_blur = state.bokeh && !state.background_replace;
  return switches;
}

}  // namespace viewmodels
