// The per-frame work of the effects engine.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/effects/gpupixel_engine.h"
#include "core/effects/picture_ops.h"
#include "gpupixel/gpupixel.h"

namespace core::beauty {

// Runs one frame through checks, face lookup, makeup, reshape, beauty and background, each stage
// taking the picture the previous one left. An early return hands back the result without an image
// or its ok mark, so a failed step drops the whole frame, not just that effect.
engine_result_s gpupixel_engine::process(const QImage &input, const engine_params_s &block) {
  engine_result_s result;
  if (!initialized_) {
    fail(QStringLiteral("GPUPixel engine is not initialized"));
    return result;
  }
  // Has to succeed before anything below, because the makeup and beauty steps use their filters
  // without a null test.
  if (!create_filters()) return result;
  if (input.isNull()) {
    fail(QStringLiteral("Input image is empty"));
    return result;
  }
  // Only replace mode needs a picture from the caller; blur makes its background from the frame
  // itself.
  if (block.background_mode == background_replace && block.background.isNull()) {
    fail(QStringLiteral("Background replace mode requires a background image"));
    return result;
  }
  const QImage base = to_tight_rgba(input);
  // A switched-off group turns its values into 0 here, so later steps test only the value and
  // never the switch. With beauty off and smooth at 0.8, smooth becomes 0 and the beauty pass is
  // skipped if the other two are 0 as well.
  const float smooth = block.beauty ? block.smooth : 0.f;
  const float sharpen = block.beauty ? block.sharpen : 0.f;
  const float whiten = block.beauty ? block.whiten : 0.f;
  const float thin_face = block.body_shape ? block.thin_face : 0.f;
  const float big_eye = block.body_shape ? block.big_eye : 0.f;
  const float lipstick = block.makeup ? block.lipstick : 0.f;
  const float blusher = block.makeup ? block.blusher : 0.f;
  // Background modes count too, since the CPU fallback draws its mask from the landmarks. Beauty
  // alone works on the whole picture and costs no detection.
  const bool faces_needed =
      lipstick > 0.f || blusher > 0.f || thin_face > 0.f || big_eye > 0.f || block.background_mode != background_none;
  const face_list faces = faces_for_frame(base, block, faces_needed);
  // Every step makes a new picture from the one before; base is only read, so they may share.
  QImage working = base;

  struct makeup_step_s {
    float value;
    std::shared_ptr<gpupixel::FaceMakeupFilter> filter;
    const char *failure;
  };
  // Array order is run order: blusher is laid over the picture that already has lipstick.
  const makeup_step_s makeup_steps[] = {{lipstick, lipstick_filter_, "Failed to run lipstick filter"},
                                        {blusher, blusher_filter_, "Failed to run blusher filter"}};
  for (const auto &step : makeup_steps) {
    if (step.value > 0.f && !faces.empty()) {
      // Only the upper end needs a limit, as the test above has ruled out 0 and less: 1.4 becomes
      // 1.
      step.filter->SetBlendLevel(std::min(step.value, 1.f));
      // The filter gets one face's landmarks at a time, so two faces mean two passes, the second
      // on the output of the first. The landmarks come from base and are not detected again
      // between passes.
      for (const auto &face : faces) {
        step.filter->SetFaceLandmarks(face);
        working = run_filter(working, step.filter);
        if (working.isNull()) {
          fail(QString::fromLatin1(step.failure));
          return result;
        }
      }
    } else {
      step.filter->SetBlendLevel(0.f);
    }
  }

  if (reshape_filter_) {
    // Levels are set on every frame, even at 0, so the filter does not keep those of an earlier
    // frame.
    reshape_filter_->SetFaceSlimLevel(std::clamp(thin_face, 0.f, 1.f));
    reshape_filter_->SetEyeZoomLevel(std::clamp(big_eye, 0.f, 1.f));
    if ((thin_face > 0.f || big_eye > 0.f) && !faces.empty()) {
      for (const auto &face : faces) {
        reshape_filter_->SetFaceLandmarks(face);
        working = run_filter(working, reshape_filter_);
        if (working.isNull()) {
          fail(QStringLiteral("Failed to run face reshape filter"));
          return result;
        }
      }
    }
  }

  // One pass over the whole picture, with or without faces. Sharpen may go up to 4, while the
  // other two stop at 1.
  if (smooth > 0.f || sharpen > 0.f || whiten > 0.f) {
    beauty_filter_->SetBlurAlpha(std::clamp(smooth, 0.f, 1.f));
    beauty_filter_->SetSharpen(std::clamp(sharpen, 0.f, 4.f));
    beauty_filter_->SetWhite(std::clamp(whiten, 0.f, 1.f));
    working = run_filter(working, beauty_filter_);
    if (working.isNull()) {
      fail(QStringLiteral("Failed to run beauty face filter"));
      return result;
    }
  }

  QImage output = working;
  if (block.background_mode != background_none) {
    // Both pictures are handed on: working is the foreground with effects, base the untouched
    // frame for the fallback's blur. Errors are recorded inside, so a null output just returns.
    output = make_background(base, working, faces, block);
    if (output.isNull()) return result;
  }
  result.image = output;
  result.ok = true;
  // Cleared only after the whole frame succeeded, so an earlier error text stays readable until
  // then.
  last_error_.clear();
  return result;
}

face_list gpupixel_engine::faces_for_frame(const QImage &base, const engine_params_s &block, bool needed) {
  if (!needed) {
    // Drops the old faces so that they cannot reappear at stale positions when an effect needing
    // them is switched on later.
    cached_faces_.clear();
    return {};
  }
  // Set before each detection because the block may change between frames; 0 becomes 1 and 7
  // becomes 3.
  if (face_detector_) face_detector_->SetMaxDetectFaces(std::clamp(block.max_faces, 1, 3));
  face_list found;
  if (detect_faces(base, found)) {
    cached_faces_ = found;
    miss_count_ = 0;
    return found;
  }
  // The last faces stand in for up to four frames without a detection.
  ++miss_count_;
  // After a hit, misses 1 to 4 return the cached faces; the fifth raises the count to 5 and clears
  // them. The count goes on rising until the next hit resets it.
  if (miss_count_ > 4) {
    cached_faces_.clear();
    return {};
  }
  return cached_faces_;
}

// False covers a missing detector, an unusable picture and a picture without faces alike; the
// caller counts each as a miss. The list is emptied first, so it never holds old faces.
bool gpupixel_engine::detect_faces(const QImage &picture, face_list &out) {
  out.clear();
  if (!face_detector_) return false;
  const QImage rgba = to_tight_rgba(picture);
  if (rgba.isNull()) return false;
  out = face_detector_->DetectAll(rgba.constBits(), rgba.width(), rgba.height(), static_cast<int>(rgba.bytesPerLine()),
                                  gpupixel::GPUPIXEL_MODE_FMT, gpupixel::GPUPIXEL_FRAME_TYPE);
  return !out.empty();
}

// Builds the chain source, filter, sink for one run, renders it and copies the pixels back. A null
// picture means failure, and the caller chooses the error text. The input must have tight rows,
// since only width, height and channel count go with the pointer.
QImage gpupixel_engine::run_filter(const QImage &rgba, const std::shared_ptr<gpupixel::Filter> &filter) {
  source_ = gpupixel::SourceImage::CreateFromBuffer(rgba.width(), rgba.height(), 4, rgba.constBits());
  if (!raw_sink_) raw_sink_ = gpupixel::SinkRawData::Create();
  if (!source_ || !filter || !raw_sink_) return {};
  // The filter and the sink outlive the run, so the old link is removed before a new one is added;
  // the source is new each time and has none.
  filter->RemoveAllSinks();
  source_->AddSink(filter);
  filter->AddSink(raw_sink_);
  source_->Render();
  // The same sink serves every filter, so its pixels must be copied out before the next run
  // renders over them.
  const unsigned char *bytes = raw_sink_->GetRgbaBuffer();
  if (bytes == nullptr) return {};
  QImage fresh;
  QImage *out = free_run_output(raw_sink_->GetWidth(), raw_sink_->GetHeight());
  // Both slots are still held by someone, so this run gets a picture of its own that is not kept
  // for reuse.
  if (out == nullptr) {
    fresh = QImage(raw_sink_->GetWidth(), raw_sink_->GetHeight(), QImage::Format_RGBA8888);
    out = &fresh;
  }
  if (out->isNull()) return {};
  // Written while only the engine holds it; the caller's copy then shares it.
  std::memcpy(out->bits(), bytes, static_cast<size_t>(out->width()) * out->height() * 4);
  // The returned copy marks the slot as in use until it is dropped. In a chain of passes, working
  // holds one slot while the next pass writes the other, then assigning the result releases the
  // first.
  return *out;
}

QImage *gpupixel_engine::free_run_output(int width, int height) {
  for (QImage &slot : run_outputs_) {
    // Detached: no picture outside the engine shares it, so writing it changes nobody's picture.
    if (slot.isDetached() && slot.width() == width && slot.height() == height) return &slot;
  }
  // No slot fits as it is, so one that nobody else holds is replaced with the wanted size. The
  // null test is separate because a null QImage does not report itself as detached.
  for (QImage &slot : run_outputs_) {
    if (slot.isNull() || slot.isDetached()) {
      slot = QImage(width, height, QImage::Format_RGBA8888);
      return &slot;
    }
  }
  return nullptr;
}

// Returns null whenever the segmenter road cannot deliver, without recording an error, because
// make_background then takes the CPU road. Expects blur or replace mode: whatever is not blur is
// handled as replace.
QImage gpupixel_engine::run_background_filter(const QImage &picture, const engine_params_s &block) {
  if (!segmenter_ || picture.isNull()) return {};
  // One byte per pixel in the segmenter's own mask size, which need not match the picture. The
  // buffer lives until this function returns, so it outlasts the render inside run_filter.
  std::vector<unsigned char> mask(static_cast<size_t>(segmenter_->GetMaskWidth()) * segmenter_->GetMaskHeight(), 0);
  const QImage rgba = to_tight_rgba(picture);
  if (!segmenter_->Apply(rgba.constBits(), rgba.width(), rgba.height(), mask.data(), segmenter_->GetMaskWidth(),
                         segmenter_->GetMaskHeight())) {
    return {};
  }
  if (block.background_mode == background_blur) {
    // Strength 0 to 1 maps to a radius of 0 to 20, so 0.5 gives 10.
    blur_filter_->SetBlurRadius(20.f * std::clamp(block.blur_strength, 0.f, 1.f));
    blur_filter_->SetMaskBuffer(mask.data(), segmenter_->GetMaskWidth(), segmenter_->GetMaskHeight());
    return run_filter(rgba, blur_filter_);
  }
  const QImage background = to_tight_rgba(block.background);
  if (background.isNull()) return {};
  background_source_ =
      gpupixel::SourceImage::CreateFromBuffer(background.width(), background.height(), 4, background.constBits());
  replace_filter_->SetBackgroundSource(background_source_);
  replace_filter_->SetMaskBuffer(mask.data(), segmenter_->GetMaskWidth(), segmenter_->GetMaskHeight());
  return run_filter(rgba, replace_filter_);
}

QImage gpupixel_engine::make_background(const QImage &base, const QImage &working, const face_list &faces,
                                        const engine_params_s &block) {
  const QImage gpu = run_background_filter(working, block);
  if (!gpu.isNull()) return gpu;
  QImage background;
  if (block.background_mode == background_blur) {
    if (block.blur_strength > 0.f) {
      background = downscale_blur(base, std::min(block.blur_strength, 1.f));
      if (background.isNull()) {
        fail(QStringLiteral("Failed to run background blur pipeline"));
        return {};
      }
    } else {
      // Strength 0 means no blur, so the untouched frame is the background; effects then show only
      // where the mask keeps the foreground.
      background = base;
    }
  } else {
    background = block.background;
  }
  // With no faces this still gives a usable centred mask, so background modes work without any
  // detection.
  const QImage mask = landmark_portrait_mask(base.width(), base.height(), faces);
  const QImage output = composite_background(working, background, mask);
  if (output.isNull()) fail(QStringLiteral("Failed to composite background"));
  return output;
}

}  // namespace core::beauty
