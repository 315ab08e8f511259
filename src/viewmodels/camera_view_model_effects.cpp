// The effect state of the beauty, eye-contact and background panels, and the tasks that bring
// it to the running video pipeline.
#include <QMetaObject>

#include "core/device/device_manager.h"
#include "core/pipeline/video_pipeline.h"
#include "viewmodels/camera_view_model.h"
#include "viewmodels/pipeline_effect_target.h"

using namespace viewmodels;

void camera_view_model::set_effect_route_finder(effect_route_finder finder) {
  // Replaces the default route for every later post(). An empty finder brings the default route
  // back, because post() tests it before calling.
  effect_route_finder_ = std::move(finder);
}

camera_view_model::effect_route_s camera_view_model::default_effect_route() const {
  core::device_manager *impl = device_manager_impl();
  core::av::video_pipeline *pipeline = impl ? impl->video_pipeline() : nullptr;
  // An empty route tells post() to drop the task, which covers both a missing manager and a
  // manager without a pipeline.
  if (!pipeline) return {};
  return {pipeline, make_pipeline_effect_target(pipeline)};
}

void camera_view_model::post(const effect_task &task) {
  // The route is found anew for each task, so a replaced pipeline gets the next task without any
  // reconnecting.
  const effect_route_s route = effect_route_finder_ ? effect_route_finder_() : default_effect_route();
  // A dropped task loses no settings: the members still hold them, and apply_effect_settings() can
  // post them later.
  if (!route.context || !route.target) return;
  // The task runs on the pipeline's thread, in posting order, and is dropped with the pipeline.
  QMetaObject::invokeMethod(
      route.context, [target = route.target, task] { task(*target); }, Qt::QueuedConnection);
}

float camera_view_model::effective_big_eye() const {
  // With eye contact and beauty on and the slider at 0.1 the result is 0.3; with the slider at 0.5
  // it is 0.5.
  return effective_face_shape(eye_contact_enabled_, beauty_enabled_, beauty_.big_eye, beauty_.thin_face).big_eye;
}

effect_state_s camera_view_model::effect_state() const {
  effect_state_s state;
  state.sleeping = camera_sleeping_;
  state.beauty = beauty_enabled_;
  state.eye_contact = eye_contact_enabled_;
  state.thin_face = beauty_.thin_face;
  state.big_eye = beauty_.big_eye;
  state.lipstick = beauty_.lipstick;
  state.blusher = beauty_.blusher;
  state.bokeh = bokeh_enabled_;
  state.background_replace = background_replace_enabled_;
  state.has_background_path = !background_path_.isEmpty();
  return state;
}

void camera_view_model::on_beauty_enabled_changed(bool on, const std::function<beauty_panel_state_s()> &read_panel) {
  // Flag and slider values must be stored before effective_big_eye() is called below, since it
  // reads both. The panel is read after the signal, so changes made by directly connected slots
  // are included.
  beauty_enabled_ = on;
  emit beauty_enabled_changed(on);
  const beauty_panel_state_s panel = read_panel();
  people_limit_ = panel.people_limit;
  beauty_ = beauty_values_of(panel.params);
  if (on) {
    post(beauty_on_task(panel.params, effective_big_eye(), people_limit_));
  } else if (!eye_contact_enabled_ || camera_sleeping_) {
    // With eye contact off, or the camera asleep, nothing needs the face effects any more.
    post(face_effects_off_task());
  } else {
    // Eye contact outlives beauty, so face shaping stays on with the fixed eye size and the
    // sliders are ignored.
    post(eye_contact_without_beauty_task(eye_contact_big_eye));
  }
}

void camera_view_model::on_beauty_params_changed(const beauty_params_s &params) {
  // Stored even while beauty is off, so switching eye contact or waking the camera later uses the
  // newest sliders.
  beauty_ = beauty_values_of(params);
  const face_shape_s shape =
      effective_face_shape(eye_contact_enabled_, beauty_enabled_, beauty_.big_eye, beauty_.thin_face);
  post(beauty_values_task(params, shape.big_eye, shape.thin_face, beauty_enabled_, eye_contact_enabled_));
}

void camera_view_model::on_people_limit_changed(int limit) {
  people_limit_ = limit;
  post(face_count_task(limit));
}

void camera_view_model::set_eye_contact_enabled(bool on) {
  eye_contact_enabled_ = on;
  if (on) {
    const face_shape_s shape = effective_face_shape(true, beauty_enabled_, beauty_.big_eye, beauty_.thin_face);
    post(eye_contact_on_task(shape.big_eye, shape.thin_face));
  } else if (beauty_enabled_) {
    // Eye size falls back from the eye-contact minimum to the plain slider value, for example from
    // 0.3 to 0.1.
    post(eye_contact_off_task(beauty_.big_eye, beauty_.thin_face));
  } else {
    post(face_shape_off_task());
  }
}

void camera_view_model::store_background(const background_state_s &state) {
  bokeh_enabled_ = state.blur;
  // Replacement counts as on only with an image chosen; the raw switch is not kept.
  background_replace_enabled_ = state.replace && !state.path.isEmpty();
  bokeh_value_ = static_cast<float>(state.value);
  background_path_ = state.path;
}

void camera_view_model::on_background_changed(const background_state_s &state) {
  store_background(state);
  // The task gets the raw replace switch, not the stored one. With blur and replace on but no
  // image it turns both effects off, and the sync below then asks for blur, because the stored
  // replace flag is false.
  post(background_task({bokeh_value_, background_path_, state.blur, state.replace, !camera_sleeping_}));
  sync_effect_switches();
}

void camera_view_model::sync_effect_switches() { post(switches_task(effect_switches(effect_state()))); }

void camera_view_model::apply_effect_settings() {
  // Tasks run in posting order, so the limit and values arrive first and the final sync settles
  // the switches.
  post(face_count_task(people_limit_));
  post(stored_background_task(
      {bokeh_value_, background_path_, bokeh_enabled_, background_replace_enabled_, !camera_sleeping_}));
  if (!camera_sleeping_) {
    // Beauty comes first because its task also covers eye contact: effective_big_eye() already
    // holds the larger eye size.
    if (beauty_enabled_) {
      post(stored_beauty_task(beauty_, effective_big_eye()));
    } else if (eye_contact_enabled_) {
      post(stored_eye_contact_task());
    }
  }
  sync_effect_switches();
}

void camera_view_model::reset_effects() {
  beauty_enabled_ = false;
  eye_contact_enabled_ = false;
  bokeh_enabled_ = false;
  // A default effect_switches_s has all five switches false, so one task turns everything off.
  post(switches_task(effect_switches_s{}));
}
