/*
 * Builds the closures that turn effect values into calls on an effect target. Each builder
 * captures its arguments by value and returns at once; the target is touched only when the closure
 * is run with one. Because of the copies, a later change in the caller does not alter a task
 * already built. The tasks set only the switches and values they are concerned with, so the result
 * in the target depends on the order in which they run.
 */
#include "viewmodels/effect_tasks.h"

namespace viewmodels {

// A switch a task names is set to its condition, so an effect whose values drop to zero goes off.

namespace {

const QString beauty_name = QStringLiteral("Beauty");
const QString body_shape_name = QStringLiteral("BodyShape");
const QString makeup_name = QStringLiteral("Makeup");
const QString blur_name = QStringLiteral("BackgroundBlur");
const QString replace_name = QStringLiteral("BackgroundReplace");

// The cast comes before the division, so 35 becomes 0.35 and is not cut to 0.
float hundredth(int value) { return static_cast<float>(value) / 100.f; }

void run_background(effect_target_i &target, const background_task_s &b) {
  // Strength and image are handed over before the switches, so an effect being turned on has its
  // new values already.
  target.set_blur_strength(b.value);
  target.set_background_image(b.path);
  // Replace suppresses blur even when the path is empty; in that case both effects go off.
  target.set_effect_enabled(blur_name, b.awake && b.blur && !b.replace);
  target.set_effect_enabled(replace_name, b.awake && b.replace && !b.path.isEmpty());
}

}  // namespace

beauty_values_s beauty_values_of(const beauty_params_s &p) {
  return {hundredth(p.smooth),  hundredth(p.sharpen),  hundredth(p.whiten), hundredth(p.thin_face),
          hundredth(p.big_eye), hundredth(p.lipstick), hundredth(p.blusher)};
}

effect_task face_count_task(int limit) {
  // The limit is passed on unchecked, so its range is up to the caller and the target.
  return [limit](effect_target_i &target) { target.set_max_faces(limit); };
}

effect_task switches_task(const effect_switches_s &s) {
  return [s](effect_target_i &target) {
    target.sync_effects(s.beauty, s.body_shape, s.makeup, s.background_blur, s.background_replace);
  };
}

effect_task background_task(const background_task_s &background) {
  return [background](effect_target_i &target) { run_background(target, background); };
}

effect_task stored_background_task(const background_task_s &background) {
  return [background](effect_target_i &target) {
    run_background(target, background);
    // The engine is readied only when an awake camera wants a background effect. A sleeping camera
    // gets its switches turned off and nothing is prepared.
    if (background.awake && (background.blur || background.replace)) target.ensure_effects_ready();
  };
}

effect_task beauty_on_task(const beauty_params_s &p, float big_eye, int limit) {
  return [p, big_eye, limit](effect_target_i &target) {
    // big_eye is passed apart from the parameters because eye contact may have raised it above the
    // slider in p.
    target.set_max_faces(limit);
    target.ensure_effects_ready();
    target.set_effect_enabled(beauty_name, true);
    target.set_smooth(hundredth(p.smooth));
    target.set_sharpen(hundredth(p.sharpen));
    target.set_whiten(hundredth(p.whiten));
    target.set_thin_face(hundredth(p.thin_face));
    target.set_big_eye(big_eye);
    target.set_lipstick(hundredth(p.lipstick));
    target.set_blusher(hundredth(p.blusher));
    // With thin_face 0, a big-eye slider of 0 and eye contact on, big_eye arrives as 0.3 and the
    // face shape still goes on.
    target.set_effect_enabled(body_shape_name, p.thin_face > 0 || big_eye > 0.f);
    target.set_effect_enabled(makeup_name, p.lipstick > 0 || p.blusher > 0);
  };
}

effect_task beauty_values_task(const beauty_params_s &p, float big_eye, float thin_face, bool beauty,
                               bool eye_contact) {
  return [p, big_eye, thin_face, beauty, eye_contact](effect_target_i &target) {
    // Slider values are sent even while beauty is off; the switches decide whether they show.
    target.set_effect_enabled(beauty_name, beauty);
    target.set_smooth(hundredth(p.smooth));
    target.set_sharpen(hundredth(p.sharpen));
    target.set_whiten(hundredth(p.whiten));
    target.set_thin_face(thin_face);
    target.set_big_eye(big_eye);
    target.set_lipstick(hundredth(p.lipstick));
    target.set_blusher(hundredth(p.blusher));
    // Eye contact alone keeps this on. Without it, beauty must be on and one of the two values
    // above zero, so dragging both sliders to zero turns it off.
    target.set_effect_enabled(body_shape_name, eye_contact || (beauty && (thin_face > 0.f || big_eye > 0.f)));
    target.set_effect_enabled(makeup_name, beauty && (p.lipstick > 0 || p.blusher > 0));
  };
}

effect_task eye_contact_without_beauty_task(float big_eye) {
  return [big_eye](effect_target_i &target) {
    target.ensure_effects_ready();
    // Beauty and makeup go off while the face shape stays, with thinning reset to 0 so that the
    // old slider value does not linger.
    target.set_effect_enabled(beauty_name, false);
    target.set_effect_enabled(makeup_name, false);
    target.set_thin_face(0.f);
    target.set_big_eye(big_eye);
    target.set_effect_enabled(body_shape_name, true);
  };
}

effect_task face_effects_off_task() {
  return [](effect_target_i &target) {
    target.set_effect_enabled(beauty_name, false);
    target.set_effect_enabled(body_shape_name, false);
    target.set_effect_enabled(makeup_name, false);
  };
}

effect_task eye_contact_on_task(float big_eye, float thin_face) {
  return [big_eye, thin_face](effect_target_i &target) {
    target.ensure_effects_ready();
    target.set_thin_face(thin_face);
    target.set_big_eye(big_eye);
    // set_eye_contact_enabled() passes a big_eye of at least 0.3, so from there the condition
    // holds.
    target.set_effect_enabled(body_shape_name, thin_face > 0.f || big_eye > 0.f);
  };
}

effect_task eye_contact_off_task(float big_eye, float thin_face) {
  return [big_eye, thin_face](effect_target_i &target) {
    target.set_thin_face(thin_face);
    target.set_big_eye(big_eye);
    // Here the plain slider values arrive, so the face shape goes off when both are zero.
    target.set_effect_enabled(body_shape_name, thin_face > 0.f || big_eye > 0.f);
  };
}

effect_task face_shape_off_task() {
  // Only the switch changes; the shape values in the target are not reset, so tasks that turn it
  // on send their own.
  return [](effect_target_i &target) { target.set_effect_enabled(body_shape_name, false); };
}

effect_task stored_beauty_task(const beauty_values_s &v, float big_eye) {
  return [v, big_eye](effect_target_i &target) {
    target.ensure_effects_ready();
    target.set_effect_enabled(beauty_name, true);
    // Tests the passed big_eye and not v.big_eye, so a minimum raised by eye contact counts
    // although the stored slider is zero.
    target.set_effect_enabled(body_shape_name, v.thin_face > 0.f || big_eye > 0.f);
    target.set_effect_enabled(makeup_name, v.lipstick > 0.f || v.blusher > 0.f);
    target.set_smooth(v.smooth);
    target.set_sharpen(v.sharpen);
    target.set_whiten(v.whiten);
    target.set_thin_face(v.thin_face);
    target.set_big_eye(big_eye);
    target.set_lipstick(v.lipstick);
    target.set_blusher(v.blusher);
  };
}

effect_task stored_eye_contact_task() {
  return [](effect_target_i &target) {
    target.ensure_effects_ready();
    target.set_thin_face(0.f);
    // Uses the constant directly, the same value effective_face_shape() gives for eye contact
    // without beauty.
    target.set_big_eye(eye_contact_big_eye);
    target.set_effect_enabled(body_shape_name, true);
  };
}

}  // namespace viewmodels
