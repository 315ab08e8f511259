// The preview's GPU surface: draws the newest frame of a latest-frame store as one textured
// rectangle, letterboxed to the frame's aspect, upright and unmirrored. The owner binds a store
// and calls update() per frame notification; the widget uploads pixels only when the store's
// generation changed and otherwise redraws the texture it has.
#pragma once

#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QOpenGLWidget>
#include <QRect>

class QOpenGLTexture;

namespace core::av {
class frame_store;
}

class gl_video_widget : public QOpenGLWidget, protected QOpenGLFunctions {
  Q_OBJECT

 public:
  explicit gl_video_widget(QWidget *parent = nullptr);
  ~gl_video_widget() override;

  // Null unbinds; the texture is kept.
  void set_frame_source(core::av::frame_store *store);
  // True once initializeGL linked the program and built the buffers.
  bool is_ready() const { return ready_; }
  // True once the widget's OpenGL set-up really ran and failed: no context could be made, or a
  // shader or the program link failed. Until the set-up has run (the widget is first shown at a
  // size), not being ready says nothing about OpenGL.
  bool setup_failed() const { return setup_failed_; }

  // The viewport, in device pixels, of a frame_w × frame_h frame in a W × H surface: the largest
  // centred rectangle of the frame's aspect.
  static QRect letterbox(int frame_w, int frame_h, int W, int H);

 protected:
  void initializeGL() override;
  void resizeGL(int w, int h) override;
  void paintGL() override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  core::av::frame_store *frame_source_ = nullptr;
  bool ready_ = false;
  bool setup_failed_ = false;
  QOpenGLShaderProgram program_;
  QOpenGLBuffer vertex_buffer_{QOpenGLBuffer::VertexBuffer};
  QOpenGLVertexArrayObject vertex_array_;
  QOpenGLTexture *texture_ = nullptr;
  quint64 last_generation_ = 0;
  int last_width_ = 0;
  int last_height_ = 0;
};
