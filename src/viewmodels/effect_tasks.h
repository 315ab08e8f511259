// The effect tasks the view model queues to the running pipeline. Each carries copies of the
// values it needs and, when it runs on the pipeline's thread, only calls the effect target.
#pragma once

#include <QString>
#include <functional>

#include "viewmodels/beauty_params.h"
#include "viewmodels/effect_rules.h"
#include "viewmodels/effect_target_i.h"

namespace viewmodels {

using effect_task = std::function<void(effect_target_i &)>;

// The seven stored beauty values (slider value / 100).
struct beauty_values_s {
  float smooth = 0.f;
  float sharpen = 0.f;
  float whiten = 0.f;
  float thin_face = 0.f;
  float big_eye = 0.f;
  float lipstick = 0.f;
  float blusher = 0.f;
};

beauty_values_s beauty_values_of(const beauty_params_s &params);

struct background_task_s {
  float value = 0.f;
  QString path;
  bool blur = false;
  bool replace = false;
  bool awake = true;
};

effect_task face_count_task(int limit);                                               // T1
effect_task switches_task(const effect_switches_s &switches);                         // T2
effect_task background_task(const background_task_s &background);                     // T3
effect_task stored_background_task(const background_task_s &background);              // T3a
effect_task beauty_on_task(const beauty_params_s &params, float big_eye, int limit);  // T4
effect_task beauty_values_task(const beauty_params_s &params, float big_eye, float thin_face, bool beauty,
                               bool eye_contact);                              // T5
effect_task eye_contact_without_beauty_task(float big_eye);                    // T6
effect_task face_effects_off_task();                                           // T7
effect_task eye_contact_on_task(float big_eye, float thin_face);               // T8
effect_task eye_contact_off_task(float big_eye, float thin_face);              // T9
effect_task face_shape_off_task();                                             // T10
effect_task stored_beauty_task(const beauty_values_s &values, float big_eye);  // T11
effect_task stored_eye_contact_task();                                         // T12

}  // namespace viewmodels
