/*
 * Adapts a video pipeline to the effect_target_i interface, so that a caller needs only the
 * interface. The class is hidden in this file and make_pipeline_effect_target is the way to get
 * one. Calls run directly on the caller's thread, with no queue, lock or stored setting in
 * between.
 */
#include "viewmodels/pipeline_effect_target.h"

#include "core/pipeline/video_pipeline.h"

namespace viewmodels {

namespace {

class pipeline_effect_target final : public effect_target_i {
 public:
  // Takes the pointer unchecked; the factory's null test is what lets the methods use it without
  // one.
  explicit pipeline_effect_target(core::av::video_pipeline *pipeline) : pipeline_(pipeline) {}

  void set_effect_enabled(const QString &name, bool on) override { pipeline_->set_effect_enabled(name, on); }
  void sync_effects(bool beauty, bool body_shape, bool makeup, bool background_blur, bool background_replace) override {
    pipeline_->sync_effects(beauty, body_shape, makeup, background_blur, background_replace);
  }
  int ensure_effects_ready() override { return pipeline_->ensure_effects_ready(); }
  void set_smooth(float value) override { pipeline_->set_smooth(value); }
  void set_sharpen(float value) override { pipeline_->set_sharpen(value); }
  void set_whiten(float value) override { pipeline_->set_whiten(value); }
  void set_lipstick(float value) override { pipeline_->set_lipstick(value); }
  void set_blusher(float value) override { pipeline_->set_blusher(value); }
  void set_thin_face(float value) override { pipeline_->set_thin_face(value); }
  void set_big_eye(float value) override { pipeline_->set_big_eye(value); }
  void set_blur_strength(float value) override { pipeline_->set_blur_strength(value); }
  void set_background_image(const QString &path) override { pipeline_->set_background_image(path); }
  void set_max_faces(int limit) override { pipeline_->set_max_faces(limit); }

 private:
  // Borrowed: copies of the shared pointer keep this adapter alive but not the pipeline, so the
  // last effect call must come before the pipeline is destroyed.
  core::av::video_pipeline *pipeline_;
};

}  // namespace

std::shared_ptr<effect_target_i> make_pipeline_effect_target(core::av::video_pipeline *pipeline) {
  if (!pipeline) return nullptr;
  return std::make_shared<pipeline_effect_target>(pipeline);
}

}  // namespace viewmodels
