// The effects layer as the video pipeline sees it: the user's effect switches and values, the
// replacement background, and one call per frame. Creates the engine when first needed. Every
// call but construction and destruction runs on the pipeline's effects thread; construction
// and destruction run on the thread that owns the pipeline, while the effects thread is stopped.
#pragma once

#include <functional>
#include <memory>

#include <QImage>
#include <QString>

#include "core/av/video_frame.h"
#include "core/effects/engine_params.h"
#include "core/effects/gpupixel_root.h"
#include "core/effects/intensity_scales.h"

namespace core::beauty {

class gpupixel_engine;

class gpupixel_adapter {
 public:
  using root_finder = std::function<gpupixel_root_s()>;

  // Reads the intensity scales of the settings file. The root finder is the library search
  // (find_gpupixel_root unless a caller names another place to look).
  explicit gpupixel_adapter(root_finder finder = root_finder());
  ~gpupixel_adapter();

  gpupixel_adapter(const gpupixel_adapter &) = delete;
  gpupixel_adapter &operator=(const gpupixel_adapter &) = delete;

  // "Beauty", "BodyShape", "Makeup", "BackgroundBlur", "BackgroundReplace"; other names are ignored.
  void set_effect_enabled(const QString &name, bool on);
  void set_smooth(float value);         // 0 to 1
  void set_sharpen(float value);        // 0 to 4
  void set_whiten(float value);         // 0 to 1
  void set_lipstick(float value);       // 0 to 1
  void set_blusher(float value);        // 0 to 1
  void set_thin_face(float value);      // 0 to 1
  void set_big_eye(float value);        // 0 to 1
  void set_blur_strength(float value);  // 0 to 32
  void set_max_faces(int value);        // 1 to 3
  // Loads the replacement background now; a path equal to the last one is not loaded again.
  void set_background_image(const QString &path);

  bool initialize();
  bool ensure_initialized(int width, int height);
  // Applies the enabled effects; out is a format-1 frame on success. Where out takes the input
  // frame over, in is left with out's former bytes.
  bool process(core::av::video_frame_s &in, core::av::video_frame_s &out);
  void destroy_engine();

  QString last_error() const { return last_error_; }
  bool is_initialized() const { return initialized_; }
  bool any_effect_enabled() const;
  // The block the engine receives for the next frame; no engine needed.
  engine_params_s build_engine_params() const;
  const intensity_scales_s &scales() const { return scales_; }
  const QImage &background_image() const { return background_image_; }
  gpupixel_engine *engine() const { return engine_.get(); }

 private:
  void take_over(core::av::video_frame_s &in, core::av::video_frame_s &out);

  root_finder finder_;
  bool initialized_ = false;
  bool size_known_ = false;
  int width_ = 0;
  int height_ = 0;
  QString last_error_;
  intensity_scales_s scales_;
  bool beauty_ = false;
  bool body_shape_ = false;
  bool makeup_ = false;
  bool background_blur_ = false;
  bool background_replace_ = false;
  float smooth_ = 0.35f;
  float sharpen_ = 0.f;
  float whiten_ = 0.f;
  float lipstick_ = 0.f;
  float blusher_ = 0.f;
  float thin_face_ = 0.f;
  float big_eye_ = 0.f;
  float blur_strength_ = 8.f;
  int max_faces_ = 1;
  QString background_path_;
  QImage background_image_;
  std::unique_ptr<gpupixel_engine> engine_;
};

}  // namespace core::beauty
