// The effects engine: owns the library's face detector, filters and portrait segmenter and runs
// one frame through them (lipstick, blusher, reshape, beauty, then the background). Created,
// used and destroyed by the adapter; every call but set_params belongs to the effects thread,
// and destruction may happen on the thread that destroys the pipeline once that thread stopped.
#pragma once

#include <memory>
#include <mutex>

#include <QImage>
#include <QString>

#include "core/effects/engine_params.h"

namespace gpupixel {
class BackgroundBlurFilter;
class BackgroundReplaceFilter;
class BeautyFaceFilter;
class BlusherFilter;
class FaceDetector;
class FaceReshapeFilter;
class Filter;
class LipstickFilter;
class SinkRawData;
class SourceImage;
class VNNPortraitSegmenter;
}  // namespace gpupixel

namespace core::beauty {

class gpupixel_engine {
 public:
  gpupixel_engine();
  ~gpupixel_engine();

  gpupixel_engine(const gpupixel_engine &) = delete;
  gpupixel_engine &operator=(const gpupixel_engine &) = delete;

  // Checks the resource folder, hands it to the library and creates the detector, the filters
  // and (when it can) the segmenter. Needs the library loaded (gpupixel_library).
  bool init(const QString &resource_root);
  bool check_resources(const QString &root);
  // Creates whichever of the six filters is missing.
  bool create_filters();

  void set_params(const engine_params_s &block);
  engine_params_s params() const;

  engine_result_s process(const QImage &input, const engine_params_s &block);

  QString last_error() const { return last_error_; }
  bool is_initialized() const { return initialized_; }
  bool has_segmenter() const { return segmenter_ != nullptr; }
  const face_list &cached_faces() const { return cached_faces_; }
  int miss_count() const { return miss_count_; }

 private:
  face_list faces_for_frame(const QImage &base, const engine_params_s &block, bool needed);
  bool detect_faces(const QImage &picture, face_list &out);
  // Runs the picture through the filter (a face filter has its face's landmarks already).
  QImage run_filter(const QImage &rgba, const std::shared_ptr<gpupixel::Filter> &filter);
  // A tight RGBA picture of that size that only the engine holds, or null when both are in use.
  QImage *free_run_output(int width, int height);
  QImage run_background_filter(const QImage &picture, const engine_params_s &block);
  QImage make_background(const QImage &base, const QImage &working, const face_list &faces,
                         const engine_params_s &block);
  bool fail(const QString &text);

  bool initialized_ = false;
  QString last_error_;
  mutable std::mutex params_mutex_;
  engine_params_s params_;
  std::shared_ptr<gpupixel::FaceDetector> face_detector_;
  std::shared_ptr<gpupixel::BeautyFaceFilter> beauty_filter_;
  std::shared_ptr<gpupixel::LipstickFilter> lipstick_filter_;
  std::shared_ptr<gpupixel::BlusherFilter> blusher_filter_;
  std::shared_ptr<gpupixel::FaceReshapeFilter> reshape_filter_;
  std::shared_ptr<gpupixel::BackgroundBlurFilter> blur_filter_;
  std::shared_ptr<gpupixel::BackgroundReplaceFilter> replace_filter_;
  std::unique_ptr<gpupixel::VNNPortraitSegmenter> segmenter_;
  std::shared_ptr<gpupixel::SourceImage> background_source_;
  std::shared_ptr<gpupixel::SourceImage> source_;
  std::shared_ptr<gpupixel::SinkRawData> raw_sink_;
  face_list cached_faces_;
  int miss_count_ = 0;
  // Pictures that filter runs write their results into, used again once nobody else holds them:
  // a frame's runs then reuse the same memory instead of fresh pages every time.
  QImage run_outputs_[2];
};

}  // namespace core::beauty
