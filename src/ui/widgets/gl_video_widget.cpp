/*
 * Uploads camera frames into one texture and draws that texture on a two-triangle quad through a
 * pass-through shader. The constructor asks for the context format, initializeGL builds the
 * program and the quad's buffers once there is a context, and paintGL then does the rest in each
 * repaint: fetch, upload if needed, place, draw. The flag ready_ links these steps: it is set at
 * the very end of initializeGL, and both paintGL and the destructor return at once while it is
 * false. The texture outlives a single paint, so a repaint without new pixels can still draw.
 */
#include "gl_video_widget.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QOpenGLContext>
#include <QOpenGLTexture>
#include <QResizeEvent>
#include <QSurfaceFormat>

#include "core/av/video_frame.h"
#include "core/pipeline/frame_store.h"
#include "logger/logger.h"

namespace {

// Two triangles over clip space: x, y, s, t. Texture row 0 (the frame's top) is at the top.
constexpr float quad_vertices[] = {
    -1.0f, -1.0f, 0.0f, 1.0f,  //
    1.0f,  -1.0f, 1.0f, 1.0f,  //
    -1.0f, 1.0f,  0.0f, 0.0f,  //
    -1.0f, 1.0f,  0.0f, 0.0f,  //
    1.0f,  -1.0f, 1.0f, 1.0f,  //
    1.0f,  1.0f,  1.0f, 0.0f,  //
};
// Six vertices of four 4-byte floats make 96 bytes; initializeGL's strides and paintGL's vertex
// count of 6 rely on this layout.
static_assert(sizeof quad_vertices == 96);

// The locations 0 and 1 are the attribute indices that initializeGL enables, so the two must
// change together.
const char *const vertex_shader_source =
    "\n#version 330 core\n"
    "layout(location = 0) in vec2 aPos;\n"
    "layout(location = 1) in vec2 aTexCoord;\n"
    "out vec2 vTexCoord;\n"
    "void main() {\n"
    "    gl_Position = vec4(aPos, 0.0, 1.0);\n"
    "    vTexCoord = aTexCoord;\n"
    "}\n";

const char *const fragment_shader_source =
    "\n#version 330 core\n"
    "in vec2 vTexCoord;\n"
    "out vec4 fragColor;\n"
    "uniform sampler2D uTexture;\n"
    "void main() {\n"
    "    fragColor = texture(uTexture, vTexCoord);\n"
    "}\n";

#ifndef GL_UNPACK_ROW_LENGTH
// Defined here because some platforms' GL headers stop at a version without these names.
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#endif
#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif

// How the bytes of a frame are handed to the texture: 4-byte frames in their own channel order,
// 3-byte frames as RGB, so that no row is read past its bytes.
struct upload_layout_s {
  GLenum format;
  int bytes_per_pixel;
};

// Any format other than BGRA and RGB24 is treated as four bytes in RGBA order.
upload_layout_s upload_layout(int pixel_format) {
  switch (pixel_format) {
    case core::av::pixel_format_bgra: return {GL_BGRA, 4};
    case core::av::pixel_format_rgb24: return {GL_RGB, 3};
    default: return {GL_RGBA, 4};
  }
}

}  // namespace

// The format has to be set before the widget gets its context; the shaders' "330 core" needs at
// least the 3.3 asked for here.
gl_video_widget::gl_video_widget(QWidget *parent) : QOpenGLWidget(parent) {
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  setFormat(format);
  setAutoFillBackground(false);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setMouseTracking(false);
}

// GL objects can be released only with their context current, hence makeCurrent first. While
// ready_ is false there is nothing to release: initializeGL gives up before it creates the
// buffers, and paintGL makes no texture.
gl_video_widget::~gl_video_widget() {
  if (!ready_) return;
  makeCurrent();
  if (texture_) {
    texture_->destroy();
    delete texture_;
    texture_ = nullptr;
  }
  vertex_buffer_.destroy();
  vertex_array_.destroy();
  program_.removeAllShaders();
  doneCurrent();
}

void gl_video_widget::set_frame_source(core::av::frame_store *store) {
  frame_source_ = store;
  update();
}

// Compares aspects to find which side limits the picture. A 1920 × 1080 frame in a 1000 × 1000
// surface is relatively wider, so it keeps width 1000, gets height 562 (562.5 cut down) and starts
// at y = 219. The result is at least 1 pixel on the computed side. Both heights are divisors and
// must not be zero.
QRect gl_video_widget::letterbox(int frame_w, int frame_h, int W, int H) {
  const float frame_aspect = static_cast<float>(frame_w) / static_cast<float>(frame_h);
  const float surface_aspect = static_cast<float>(W) / static_cast<float>(H);
  if (surface_aspect > frame_aspect) {
    const int w = std::max(1, static_cast<int>(static_cast<float>(H) * frame_aspect));
    return QRect((W - w) / 2, 0, w, H);
  }
  const int h = std::max(1, static_cast<int>(static_cast<float>(W) / frame_aspect));
  return QRect(0, (H - h) / 2, W, h);
}

// Resolves the GL functions first, since the later gl calls go through them. On a shader or link
// failure it leaves ready_ false, so paintGL draws nothing, and setup_failed_ tells the owner why.
void gl_video_widget::initializeGL() {
  initializeOpenGLFunctions();
  const QSurfaceFormat actual = context()->format();
  LOGGER_INFO("gl_video_widget: GL context {}.{} {}", actual.majorVersion(), actual.minorVersion(),
              actual.profile() == QSurfaceFormat::CoreProfile ? "CoreProfile" : "NoProfile");

  if (!program_.addShaderFromSourceCode(QOpenGLShader::Vertex, vertex_shader_source) ||
      !program_.addShaderFromSourceCode(QOpenGLShader::Fragment, fragment_shader_source) || !program_.link()) {
    LOGGER_ERROR("gl_video_widget: shader program link failed: {}", program_.log().toUtf8().toStdString());
    setup_failed_ = true;
    return;
  }
  LOGGER_INFO("gl_video_widget: shader program linked OK");

  vertex_array_.create();
  // The vertex array records the attribute set-up made while it is bound, so paintGL need bind
  // only the array to draw.
  vertex_array_.bind();
  vertex_buffer_.create();
  vertex_buffer_.bind();
  vertex_buffer_.allocate(quad_vertices, sizeof quad_vertices);
  program_.bind();
  program_.enableAttributeArray(0);
  // Each vertex takes 16 bytes: the position at offset 0 and the texture coordinate at offset 8.
  program_.setAttributeBuffer(0, GL_FLOAT, 0, 2, 4 * sizeof(float));
  program_.enableAttributeArray(1);
  program_.setAttributeBuffer(1, GL_FLOAT, 2 * sizeof(float), 2, 4 * sizeof(float));
  // Texture unit 0, the one paintGL activates before it binds the texture.
  program_.setUniformValue("uTexture", 0);
  program_.release();
  vertex_buffer_.release();
  vertex_array_.release();

  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  ready_ = true;
}

// Empty because paintGL works out the viewport from the current size each time.
void gl_video_widget::resizeGL(int, int) {}

void gl_video_widget::resizeEvent(QResizeEvent *event) {
  QOpenGLWidget::resizeEvent(event);
  // A resize to a real size makes the context and runs initializeGL before resizeGL; a widget
  // still without a valid context after it could not get one.
  if (!event->size().isEmpty() && !isValid()) setup_failed_ = true;
}

void gl_video_widget::paintGL() {
  if (!ready_) return;
  // Clearing ignores the viewport, so the bars beside a letterboxed picture turn black too, and
  // the surface stays black without a source or a valid frame.
  glClear(GL_COLOR_BUFFER_BIT);
  if (!frame_source_) return;
  // Held in a local to the end of the paint, because frame and the pixel pointer below refer into
  // it.
  const core::av::frame_store::latest_s latest = frame_source_->copy_latest();
  const core::av::video_frame_s &frame = latest.frame;
  if (!core::av::is_valid_frame(frame)) return;

  if (latest.generation != last_generation_) {
    // Only a new size needs a new texture, as allocated storage cannot be resized. A change of
    // pixel format does not: the storage stays RGBA8 and GL converts during the upload.
    if (!texture_ || frame.width != last_width_ || frame.height != last_height_) {
      if (texture_) {
        texture_->destroy();
        delete texture_;
      }
      texture_ = new QOpenGLTexture(QOpenGLTexture::Target2D);
      texture_->setFormat(QOpenGLTexture::RGBA8_UNorm);
      texture_->setAutoMipMapGenerationEnabled(false);
      texture_->setMipLevels(1);
      texture_->setMinMagFilters(QOpenGLTexture::Linear, QOpenGLTexture::Linear);
      texture_->setWrapMode(QOpenGLTexture::ClampToEdge);
      texture_->setSize(frame.width, frame.height, 1);
      texture_->allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
    }
    const upload_layout_s layout = upload_layout(frame.format);
    // A stride that is not a whole number of pixels cannot be told to GL: such rows are packed
    // tight first.
    QByteArray packed;
    const char *pixels = frame.data.constData();
    // GL wants the row length in pixels, not bytes. For RGB24 at width 638, a row has 1914 bytes;
    // with a stride of 1916 the remainder by 3 is 2, so the rows are copied together at 1914 bytes
    // each and the row length becomes 638.
    int row_length = frame.stride / layout.bytes_per_pixel;
    if (frame.stride % layout.bytes_per_pixel != 0) {
      const int row_bytes = frame.width * layout.bytes_per_pixel;
      packed.resize(static_cast<qsizetype>(row_bytes) * frame.height);
      for (int row = 0; row < frame.height; ++row) {
        memcpy(packed.data() + static_cast<qsizetype>(row) * row_bytes,
               pixels + static_cast<qsizetype>(row) * frame.stride, row_bytes);
      }
      pixels = packed.constData();
      row_length = frame.width;
    }
    // With GL's default alignment of 4, tightly packed 1914-byte rows would be read as 1916 bytes
    // and the picture would slant.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    texture_->bind();
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width, frame.height, layout.format, GL_UNSIGNED_BYTE, pixels);
    texture_->release();
    // Pixel-store settings belong to the context and would affect later uploads in it, so the
    // defaults are put back.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    last_generation_ = latest.generation;
    last_width_ = frame.width;
    last_height_ = frame.height;
  }

  // Widget sizes are logical while the framebuffer is in device pixels: a width of 640 at a ratio
  // of 1.5 gives 960.
  const qreal ratio = devicePixelRatioF();
  const int W = static_cast<int>(std::lround(width() * ratio));
  const int H = static_cast<int>(std::lround(height() * ratio));
  if (W <= 0 || H <= 0) return;
  const QRect viewport = letterbox(frame.width, frame.height, W, H);
  glViewport(viewport.x(), viewport.y(), viewport.width(), viewport.height());

  program_.bind();
  glActiveTexture(GL_TEXTURE0);
  texture_->bind();
  vertex_array_.bind();
  glDrawArrays(GL_TRIANGLES, 0, 6);
  vertex_array_.release();
  texture_->release();
  program_.release();
}
