/*
 * Sets up the GPUPixel objects and keeps the parameter block for the frames. Setup goes in order
 * through the loaded library, the resource files, the face detector, the filters and the
 * segmenter, and only the last of these may be absent. A step that fails stores its text through
 * fail and ends the setup, so the engine counts as initialized only when the required steps are
 * done. The parameter block is copied in and out under one mutex.
 */
#include "core/effects/gpupixel_engine.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>

#include "core/effects/gpupixel_library.h"
#include "gpupixel/gpupixel.h"

namespace core::beauty {

gpupixel_engine::gpupixel_engine() = default;

gpupixel_engine::~gpupixel_engine() {
  // The chain's pieces go before the objects they were fed from, detector and segmenter last.
  source_.reset();
  raw_sink_.reset();
  beauty_filter_.reset();
  lipstick_filter_.reset();
  blusher_filter_.reset();
  reshape_filter_.reset();
  blur_filter_.reset();
  replace_filter_.reset();
  background_source_.reset();
  segmenter_.reset();
  face_detector_.reset();
  cached_faces_.clear();
}

// Returns false so that a failing step can store its text and leave in a single statement.
bool gpupixel_engine::fail(const QString &text) {
  last_error_ = text;
  return false;
}

// Does nothing after a success. After a failure it may be called again and repeats the checks,
// keeping the filters that were already made.
bool gpupixel_engine::init(const QString &resource_root) {
  if (initialized_) return true;
  const gpupixel_library &library = gpupixel_library::instance();
  if (!library.is_loaded()) {
    const QString text = library.last_error();
    return fail(text.isEmpty() ? QStringLiteral("GPUPixel dynamic library is not loaded") : text);
  }
  if (!check_resources(resource_root)) return false;
  face_detector_ = gpupixel::FaceDetector::Create();
  // The detector can exist without being ready, so both are tested before it is used.
  if (!face_detector_ || !face_detector_->IsReady()) {
    return fail(QStringLiteral("GPUPixel 人脸检测器初始化失败，请确认 models/face_pc[1.0.0].vnnmodel 存在"));
  }
  if (!create_filters()) return false;
  // Without a segmenter the background takes the CPU road; that is no failure.
  segmenter_ = std::make_unique<gpupixel::VNNPortraitSegmenter>();
  const QString models = QDir(QDir::cleanPath(resource_root)).filePath(QStringLiteral("models"));
  // A segmenter that cannot start is dropped, which leaves the null pointer as the sign that there
  // is none.
  if (!segmenter_->Init(models.toUtf8().toStdString())) segmenter_.reset();
  initialized_ = true;
  return true;
}

// Looks for the needed files up front, so that the error names the missing one instead of a later
// step failing without a clear cause.
bool gpupixel_engine::check_resources(const QString &root) {
  const QString clean = QDir::cleanPath(root);
  if (!QFileInfo(clean).isDir())
    return fail(QStringLiteral("GPUPixel resource directory does not exist: %1").arg(clean));
  const QString res = QDir(clean).filePath(QStringLiteral("res"));
  const QString models = QDir(clean).filePath(QStringLiteral("models"));
  if (!QFileInfo::exists(res)) return fail(QStringLiteral("Missing GPUPixel res directory: %1").arg(res));
  if (!QFileInfo::exists(models)) return fail(QStringLiteral("Missing GPUPixel models directory: %1").arg(models));
  for (const char *name :
       {"lookup_gray.png", "lookup_origin.png", "lookup_skin.png", "lookup_light.png", "mouth.png", "blusher.png"}) {
    if (!QFileInfo::exists(QDir(res).filePath(QString::fromLatin1(name)))) {
      return fail(QStringLiteral("Missing GPUPixel resource: res/%1").arg(QString::fromLatin1(name)));
    }
  }
  if (!QFileInfo::exists(QDir(models).filePath(QStringLiteral("face_pc[1.0.0].vnnmodel")))) {
    return fail(QStringLiteral("Missing GPUPixel model: models/face_pc[1.0.0].vnnmodel"));
  }
  // The path is set only after all the checks have passed, and before init creates the detector
  // and the filters that depend on these resources.
  gpupixel::GPUPixel::SetResourcePath(clean.toUtf8().toStdString());
  return true;
}

// Creates only what is still missing, so a repeated attempt after a partial failure does not
// replace working filters. The face filters are checked before the background filters are made,
// which gives each group its own error text.
bool gpupixel_engine::create_filters() {
  if (!beauty_filter_) beauty_filter_ = gpupixel::BeautyFaceFilter::Create();
  if (!lipstick_filter_) lipstick_filter_ = gpupixel::LipstickFilter::Create();
  if (!blusher_filter_) blusher_filter_ = gpupixel::BlusherFilter::Create();
  if (!reshape_filter_) reshape_filter_ = gpupixel::FaceReshapeFilter::Create();
  if (!beauty_filter_ || !lipstick_filter_ || !blusher_filter_ || !reshape_filter_) {
    return fail(QStringLiteral("GPUPixel 美颜滤镜初始化失败"));
  }
  if (!blur_filter_) blur_filter_ = gpupixel::BackgroundBlurFilter::Create(4.0f);
  if (!replace_filter_) replace_filter_ = gpupixel::BackgroundReplaceFilter::Create();
  if (!blur_filter_ || !replace_filter_) return fail(QStringLiteral("GPUPixel 背景滤镜初始化失败"));
  return true;
}

void gpupixel_engine::set_params(const engine_params_s &block) {
  std::lock_guard<std::mutex> lock(params_mutex_);
  // Copying the block is cheap even with a background image, because QImage shares its pixels
  // until one side writes.
  params_ = block;
  // The limit is applied here too, since a caller may pass a block that did not come from the
  // adapter: 0 becomes 1 and 5 becomes 3.
  params_.max_faces = std::clamp(block.max_faces, 1, 3);
}

// Returns a copy, so the caller works on one consistent block without holding the lock during a
// frame.
engine_params_s gpupixel_engine::params() const {
  std::lock_guard<std::mutex> lock(params_mutex_);
  return params_;
}

}  // namespace core::beauty
