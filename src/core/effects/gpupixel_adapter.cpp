/*
 * Turns the user's settings into a parameter block and runs each frame through an engine created
 * on first use. The setters only store limited values; process builds a new block from them for
 * each frame it sends to the engine, so a change shows at the next one. Initialization finds the
 * runtime, loads the library and then sets up the engine, which refuses to start without the
 * library. With no effect on, or when the engine fails on a frame, the input is handed over
 * unchanged. The members have no lock, so calls must not overlap.
 */
#include "core/effects/gpupixel_adapter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <QImageReader>

#include "core/effects/effects_log.h"
#include "core/effects/gpupixel_engine.h"
#include "core/effects/gpupixel_library.h"

namespace core::beauty {
namespace {

// Above 0 and at most the bound; NaN and anything not above 0 become 0.
float limited(float value, float upper) {
  // The test is negated because every comparison with NaN is false: asking for value <= 0 would
  // let NaN through.
  if (!(value > 0.f)) return 0.f;
  return std::min(value, upper);
}

// The smoothing slider feels even with this curve: small values count for more.
float smooth_curve(float x) {
  if (!(x > 0.f)) return 0.f;
  if (x > 1.f) return 1.f;
  // The ends stay at 0 and 1 while values between are raised: 0.0625 becomes 0.125, and 0.5
  // becomes about 0.59.
  return std::clamp(std::pow(x, 0.75f), 0.f, 1.f);
}

}  // namespace

// An empty finder is replaced by the default search, so initialize can call finder_ without a
// check. Nothing is searched or loaded yet.
gpupixel_adapter::gpupixel_adapter(root_finder finder)
    : finder_(finder ? std::move(finder) : root_finder([] { return find_gpupixel_root(); })),
      scales_(read_intensity_scales()) {}

// Defined here because the header only declares the engine class, and deleting it needs the full
// type.
gpupixel_adapter::~gpupixel_adapter() { engine_.reset(); }

// The two background switches are stored independently and may both be on; build_engine_params
// decides which one counts.
void gpupixel_adapter::set_effect_enabled(const QString &name, bool on) {
  if (name == QLatin1String("Beauty")) {
    beauty_ = on;
  } else if (name == QLatin1String("BodyShape")) {
    body_shape_ = on;
  } else if (name == QLatin1String("Makeup")) {
    makeup_ = on;
  } else if (name == QLatin1String("BackgroundBlur")) {
    background_blur_ = on;
  } else if (name == QLatin1String("BackgroundReplace")) {
    background_replace_ = on;
  }
}

void gpupixel_adapter::set_smooth(float value) { smooth_ = limited(value, 1.f); }
void gpupixel_adapter::set_sharpen(float value) { sharpen_ = limited(value, 4.f); }
void gpupixel_adapter::set_whiten(float value) { whiten_ = limited(value, 1.f); }
void gpupixel_adapter::set_lipstick(float value) { lipstick_ = limited(value, 1.f); }
void gpupixel_adapter::set_blusher(float value) { blusher_ = limited(value, 1.f); }
void gpupixel_adapter::set_thin_face(float value) { thin_face_ = limited(value, 1.f); }
void gpupixel_adapter::set_big_eye(float value) { big_eye_ = limited(value, 1.f); }
void gpupixel_adapter::set_blur_strength(float value) { blur_strength_ = limited(value, 32.f); }
void gpupixel_adapter::set_max_faces(int value) { max_faces_ = std::clamp(value, 1, 3); }

void gpupixel_adapter::set_background_image(const QString &path) {
  if (path == background_path_) return;
  // The path is remembered before loading, so a file that could not be read is not tried again
  // until another path has been set.
  background_path_ = path;
  if (path.isEmpty()) {
    background_image_ = QImage();
    return;
  }
  QImageReader reader(path);
  // The format is taken from the file's content, so an image with a wrong extension still loads.
  reader.setDecideFormatFromContent(true);
  background_image_ = reader.read();
  if (background_image_.isNull()) qCWarning(gpupixel_log) << "Background image load failed:" << path;
}

bool gpupixel_adapter::any_effect_enabled() const {
  return beauty_ || body_shape_ || makeup_ || background_blur_ || background_replace_;
}

// Changes no state, so it may be called just to see the next block. Face shape and makeup values
// become 0 while their switch is off, whereas smoothing and whitening keep their values and rely
// on the beauty flag. The settings file's scales are applied here, not in the setters.
engine_params_s gpupixel_adapter::build_engine_params() const {
  engine_params_s block;
  block.smooth = smooth_curve(smooth_) * scales_.smooth;
  block.sharpen = 4.f * sharpen_;
  block.whiten = whiten_ * scales_.whiten;
  block.thin_face = body_shape_ ? thin_face_ * scales_.thin_face : 0.f;
  block.big_eye = body_shape_ ? big_eye_ * scales_.big_eye : 0.f;
  block.lipstick = makeup_ ? lipstick_ * scales_.lipstick : 0.f;
  block.blusher = makeup_ ? blusher_ * scales_.blusher : 0.f;
  block.beauty = beauty_;
  block.body_shape = body_shape_;
  block.makeup = makeup_;
  // Replacement wins over blur, but only with a loaded image. If the image is missing, blur is
  // used when it is on, and otherwise the background stays as it is.
  if (background_replace_ && !background_image_.isNull()) {
    block.background_mode = background_replace;
    block.background = background_image_;
  } else if (background_blur_) {
    block.background_mode = background_blur;
    // The factor is 1/32 and maps the setter's range of 0 to 32 onto 0 to 1: the default 8 becomes
    // 0.25.
    block.blur_strength = std::clamp(blur_strength_ * 0.03125f, 0.f, 1.f);
  } else {
    block.background_mode = background_none;
  }
  block.max_faces = std::clamp(max_faces_, 1, 3);
  return block;
}

// Each step needs the one before it. A failure stores its text and leaves initialized_ false, so
// the next call starts again from the search; after a success the call returns at once.
bool gpupixel_adapter::initialize() {
  if (initialized_) return true;
  const gpupixel_root_s root = finder_();
  if (root.empty()) {
    last_error_ = QStringLiteral("未找到 GPUPixel 运行时（DLL 或 models/res 资源缺失）");
    qCWarning(gpupixel_log).noquote() << last_error_;
    return false;
  }
  gpupixel_library &library = gpupixel_library::instance();
  if (!library.load(root.library_dir)) {
    last_error_ = library.last_error();
    qCWarning(gpupixel_log) << "GPUPixel DLL load failed:" << last_error_;
    return false;
  }
  engine_ = std::make_unique<gpupixel_engine>();
  if (!engine_->init(root.resource_root)) {
    last_error_ = engine_->last_error();
    qCWarning(gpupixel_log) << "GPUPixel engine init failed:" << last_error_;
    // A half-made engine is dropped, so engine() is not null only after a successful setup.
    engine_.reset();
    return false;
  }
  initialized_ = true;
  last_error_.clear();
  qCInfo(gpupixel_log) << "GPUPixel ready, resource root:" << root.resource_root;
  return true;
}

// The size is remembered only once initialization has succeeded, so a failed attempt is repeated
// even for the same size.
bool gpupixel_adapter::ensure_initialized(int width, int height) {
  if (size_known_ && width == width_ && height == height_) return initialized_;
  if (width <= 0 || height <= 0) return false;
  if (!initialize()) return false;
  width_ = width;
  height_ = height;
  size_known_ = true;
  return true;
}

// Trades buffers instead of copying pixels. The old bytes of out are set aside first, because the
// move would otherwise discard them; they end up in the input frame, where their memory can be
// used again.
void gpupixel_adapter::take_over(core::av::video_frame_s &in, core::av::video_frame_s &out) {
  QByteArray former = std::move(out.data);
  out = std::move(in);
  in.data = std::move(former);
}

// An invalid frame, a failed setup or a failed conversion returns false and leaves out untouched.
// A failure inside the engine also returns false, but out then holds the unprocessed picture.
bool gpupixel_adapter::process(core::av::video_frame_s &in, core::av::video_frame_s &out) {
  if (!core::av::is_valid_frame(in)) return false;
  // The first valid frame sets up the engine even when no effect is on. Later changes of size are
  // only recorded and do not rebuild it.
  if (!size_known_) {
    if (!initialize()) return false;
    width_ = in.width;
    height_ = in.height;
    size_known_ = true;
  } else if (in.width != width_ || in.height != height_) {
    width_ = in.width;
    height_ = in.height;
  }
  if (!any_effect_enabled() || !initialized_) {
    take_over(in, out);
    return true;
  }
  engine_->set_params(build_engine_params());

  QImage::Format layout = QImage::Format_RGBA8888;
  // ARGB32 is defined as a 32-bit value, so on a little-endian machine its bytes lie in memory as
  // blue, green, red, alpha.
  if (in.format == core::av::pixel_format_bgra) layout = QImage::Format_ARGB32;
  if (in.format == core::av::pixel_format_rgb24) layout = QImage::Format_RGB888;
  // A read-only view of the frame's bytes: the engine only reads its input, and any write would
  // detach a copy first, so the frame stays untouched without copying it up front. The view
  // lives only for this call, while `in` holds the bytes.
  const QImage picture(reinterpret_cast<const uchar *>(in.data.constData()), in.width, in.height, in.stride, layout);
  if (picture.isNull()) {
    last_error_ = QStringLiteral("video_frame_s 转 QImage 失败");
    return false;
  }
  const engine_result_s result = engine_->process(picture, engine_->params());
  if (!result.ok) {
    last_error_ = engine_->last_error();
    qCWarning(gpupixel_log) << "GPUPixel process failed:" << last_error_;
    take_over(in, out);
    return false;
  }
  const QImage rgba = result.image.format() == QImage::Format_RGBA8888
                          ? result.image
                          : result.image.convertToFormat(QImage::Format_RGBA8888);
  core::av::video_frame_s frame;
  frame.width = rgba.width();
  frame.height = rgba.height();
  // Rows are packed without padding: a width of 1280 gives a stride of 5120 bytes.
  frame.stride = rgba.width() * 4;
  frame.format = core::av::pixel_format_rgba;
  frame.timestamp_us = in.timestamp_us;
  frame.encoded_size = in.encoded_size;
  const qsizetype row = static_cast<qsizetype>(frame.stride);
  frame.data.resize(row * frame.height);
  // When the image's lines are packed as well, one copy does it, for 1280x720 a block of 3686400
  // bytes. Otherwise each row is copied alone to leave the padding out.
  if (rgba.bytesPerLine() == row) {
    std::memcpy(frame.data.data(), rgba.constBits(), static_cast<size_t>(row) * frame.height);
  } else {
    for (int y = 0; y < frame.height; ++y) {
      std::memcpy(frame.data.data() + row * y, rgba.constScanLine(y), static_cast<size_t>(row));
    }
  }
  if (!core::av::is_valid_frame(frame)) {
    last_error_ = QStringLiteral("QImage 转 video_frame_s 失败");
    return false;
  }
  out = std::move(frame);
  return true;
}

// Forgetting the size makes the next process call go through initialize again. The switches,
// values and background image are kept, so a new engine continues with the same settings.
void gpupixel_adapter::destroy_engine() {
  engine_.reset();
  initialized_ = false;
  size_known_ = false;
  width_ = 0;
  height_ = 0;
}

}  // namespace core::beauty
