// A small painted map of the camera's pan and tilt range. The frame has the picture's aspect
// ratio and stands for the whole range; the rectangle inside it is the current view, smaller the
// further the camera is zoomed in. Dragging the rectangle reports pan and tilt targets.
#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>

#include "hal/control_codes.h"

class GaugePtzMap : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QColor bgColor READ bg_color WRITE set_bg_color)
  Q_PROPERTY(QColor baseColor READ base_color WRITE set_base_color)
  Q_PROPERTY(QColor borderColor READ border_color WRITE set_border_color)
  Q_PROPERTY(QColor innerColor READ inner_color WRITE set_inner_color)
  Q_PROPERTY(QColor textColor READ text_color WRITE set_text_color)
  Q_PROPERTY(QColor enterColor READ enter_color WRITE set_enter_color)

 public:
  explicit GaugePtzMap(QWidget *parent = nullptr);
  ~GaugePtzMap() override;

  QColor bg_color() const { return bg_color_; }
  QColor base_color() const { return base_color_; }
  QColor border_color() const { return border_color_; }
  QColor inner_color() const { return inner_color_; }
  QColor text_color() const { return text_color_; }
  QColor enter_color() const { return enter_color_; }

  // The capture size as text, width and height around a lower-case x ("1920 x 1080").
  void set_resolution(const QString &text);
  // Takes the pan (4108) and tilt (4109) records; other records are ignored.
  void set_controls(const QList<hal::uvc_control_info_s> &controls);
  // The camera's position; a negative zoom keeps the zoom. Ignored during a drag.
  void set_position(int pan, int tilt, int zoom_percent);
  void set_zoom(int percent);
  // 0 landscape, 1 portrait, 2 follow the resolution.
  void set_orientation_mode(int mode);

  // The clock the drag throttle reads, in milliseconds; the wall clock unless replaced (tests
  // replace it to step time without waiting).
  void set_clock(std::function<qint64()> clock);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void position_dragged(int pan_target, int tilt_target);
  void drag_finished();

 public slots:
  void set_bg_color(QColor color);
  void set_base_color(QColor color);
  void set_border_color(QColor color);
  void set_inner_color(QColor color);
  void set_text_color(QColor color);
  void set_enter_color(QColor color);

 protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;

 private:
  struct axis_range_s {
    int min = 0;
    int max = 0;
    int default_value = 0;
    int current = 0;
    bool supported = false;
  };

  QRectF frame_rect() const;
  double zoom_scale() const;
  QRectF view_rect() const;
  QPointF center_for(int pan, int tilt) const;
  QPair<int, int> targets_at(QPointF centre) const;
  // The centre kept where a rectangle of the current size still fits inside the frame.
  QPointF clamp_center(QPointF centre) const;
  void set_color(QColor &member, QColor color);
  void set_zoom_percent(int percent);
  void finish_drag();

  QColor bg_color_{25, 31, 37};
  QColor base_color_{63, 67, 76};
  QColor border_color_{80, 80, 80};
  QColor inner_color_{220, 60, 60};
  QColor text_color_{210, 210, 210};
  QColor enter_color_{14, 153, 160};

  axis_range_s pan;
  axis_range_s tilt;
  int zoom_percent = 0;
  int zoom_scale_value = 100;
  int orientation_mode = 2;
  bool landscape = true;
  bool dragging = false;
  QPointF center{0, 0};
  QPointF drag_offset{0, 0};
  bool emitted = false;
  qint64 last_emit_ms = 0;
  int last_pan_target = 0;
  int last_tilt_target = 0;
  std::function<qint64()> clock;
};
