// The effect operations of the running video pipeline, as the view model's effect tasks call
// them on the pipeline's own thread.
#pragma once

#include <QString>

namespace viewmodels {

class effect_target_i {
 public:
  virtual ~effect_target_i() = default;

  // "Beauty", "BodyShape", "Makeup", "BackgroundBlur", "BackgroundReplace".
  virtual void set_effect_enabled(const QString &name, bool on) = 0;
  virtual void sync_effects(bool beauty, bool body_shape, bool makeup, bool background_blur,
                            bool background_replace) = 0;
  // 0 when the effects engine is ready.
  virtual int ensure_effects_ready() = 0;
  virtual void set_smooth(float value) = 0;
  virtual void set_sharpen(float value) = 0;
  virtual void set_whiten(float value) = 0;
  virtual void set_lipstick(float value) = 0;
  virtual void set_blusher(float value) = 0;
  virtual void set_thin_face(float value) = 0;
  virtual void set_big_eye(float value) = 0;
  virtual void set_blur_strength(float value) = 0;
  virtual void set_background_image(const QString &path) = 0;
  virtual void set_max_faces(int limit) = 0;
};

}  // namespace viewmodels
