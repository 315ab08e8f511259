/*
 * Converts between pan and tilt values and the place of a draggable rectangle inside a frame, in
 * both directions. Incoming values go through center_for to a centre in widget pixels; a drag goes
 * through clamp_center and targets_at back to values, which are throttled and emitted. Both
 * conversions share the frame, the zoom scale and the shape curve, so a change to one needs the
 * matching change to the other. While dragging is set, set_position is ignored and the mouse is
 * grabbed; finish_drag ends both.
 */
#include "gauge_ptz_map.h"

#include <QCursor>
#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int frame_margin = 8;  // pixels the frame leaves free around it, both sides together
constexpr int landscape_height = 120;
constexpr int portrait_height = 200;
constexpr qint64 throttle_ms = 50;
constexpr int throttle_step = 30;  // a target change this large is reported at once

// Near the middle of the range the rectangle moves less per unit than near the ends, so fine
// positions around the centre are easier to reach by dragging.
double shape(double x) { return std::copysign(std::pow(std::abs(x), 5.0 / 3.0), x); }
// The inverse of shape, as 0.6 is 3/5: 0.5 becomes about 0.315 there and 0.5 again here. If the
// exponents stopped matching, the rectangle would jump when its own target came back through
// center_for.
double unshape(double y) { return std::copysign(std::pow(std::abs(y), 0.6), y); }

// When rounding leaves low slightly above high, as can happen for a rectangle as large as the
// frame, this returns low, whereas std::clamp would be undefined.
double bounded(double value, double low, double high) { return std::max(low, std::min(value, high)); }

int zoom_scale_for(int percent) {
  // Gives the magnification in hundredths: 0 percent is 100, 50 is 250 and 100 is 400. The sum is
  // made in 64 bits and capped so that a huge percent cannot overflow.
  const qint64 value = 100 + 3 * static_cast<qint64>(percent);
  return static_cast<int>(std::min<qint64>(value, std::numeric_limits<int>::max()));
}

}  // namespace

GaugePtzMap::GaugePtzMap(QWidget *parent) : QWidget(parent), clock([] { return QDateTime::currentMSecsSinceEpoch(); }) {
  setMouseTracking(true);
}

GaugePtzMap::~GaugePtzMap() {
  // The grab is held exactly while dragging is set, so it is returned here if the widget goes in
  // mid-drag.
  if (dragging) releaseMouse();
}

// The function must not be empty, since the next drag move calls it. Replace it between drags,
// because last_emit_ms holds a time from the previous clock.
void GaugePtzMap::set_clock(std::function<qint64()> replacement) { clock = std::move(replacement); }

QSize GaugePtzMap::sizeHint() const { return landscape ? QSize(200, 120) : QSize(200, 240); }

QSize GaugePtzMap::minimumSizeHint() const { return QSize(80, 60); }

void GaugePtzMap::set_color(QColor &member, QColor color) {
  if (member == color) return;
  member = color;
  update();
}

void GaugePtzMap::set_bg_color(QColor color) { set_color(bg_color_, color); }
void GaugePtzMap::set_base_color(QColor color) { set_color(base_color_, color); }
void GaugePtzMap::set_border_color(QColor color) { set_color(border_color_, color); }
void GaugePtzMap::set_inner_color(QColor color) { set_color(inner_color_, color); }
void GaugePtzMap::set_text_color(QColor color) { set_color(text_color_, color); }
void GaugePtzMap::set_enter_color(QColor color) { set_color(enter_color_, color); }

QRectF GaugePtzMap::frame_rect() const {
  const double w = width();
  const double h = height();
  const double free_w = w - frame_margin;
  const double free_h = h - frame_margin;
  // A widget of 8 pixels or less in either direction has no frame; callers test for the empty
  // rectangle.
  if (free_w <= 0 || free_h <= 0) return {};
  const double aspect = landscape ? 16.0 / 9.0 : 9.0 / 16.0;
  double fw = free_w;
  double fh = fw / aspect;
  // The full width is tried first and the height limits it if needed. A 200 x 120 landscape widget
  // gives 192 x 108 at (4, 6); a 200 x 200 portrait one gives 108 x 192 at (46, 4).
  if (free_h < fh) {
    fw = aspect * free_h;
    fh = free_h;
  }
  if (fw <= 0 || fh <= 0) return {};
  return QRectF(w / 2 - fw / 2, h / 2 - fh / 2, fw, fh);
}

// The rectangle's side as a share of the frame's: 1 at zoom 0, 0.4 at 50 and 0.25 at 100.
double GaugePtzMap::zoom_scale() const { return zoom_scale_value <= 0 ? 1.0 : 100.0 / zoom_scale_value; }

QPointF GaugePtzMap::clamp_center(QPointF centre) const {
  const QRectF frame = frame_rect();
  const double rw = frame.width() * zoom_scale();
  const double rh = frame.height() * zoom_scale();
  // With a 192 x 108 frame at (4, 6) and zoom 100 the rectangle is 48 wide, so x stays between 28
  // and 172. At zoom 0 both limits meet and the centre is pinned to the middle.
  return {bounded(centre.x(), frame.left() + rw / 2, frame.left() + frame.width() - rw / 2),
          bounded(centre.y(), frame.top() + rh / 2, frame.top() + frame.height() - rh / 2)};
}

QRectF GaugePtzMap::view_rect() const {
  const QRectF frame = frame_rect();
  if (frame.isEmpty()) return {};
  const double rw = frame.width() * zoom_scale();
  const double rh = frame.height() * zoom_scale();
  // A null centre means not placed yet and shows the middle of the range. Clamping again covers a
  // centre stored under another zoom or size.
  const QPointF centre = clamp_center(center.isNull() ? frame.center() : center);
  return QRectF(centre.x() - rw / 2, centre.y() - rh / 2, rw, rh);
}

QPointF GaugePtzMap::center_for(int pan_value, int tilt_value) const {
  const QRectF frame = frame_rect();
  if (frame.isEmpty()) return {0, 0};
  const double fw = frame.width();
  const double fh = frame.height();
  const double rw = fw * zoom_scale();
  const double rh = fh * zoom_scale();
  const auto share = [](const axis_range_s &axis, int value) {
    // An axis that is unsupported or has no range rests in the middle; the test also rules out a
    // division by zero below.
    if (!axis.supported || axis.max <= axis.min) return 0.5;
    // Converted to double before subtracting, because max - min of two ints can overflow.
    return bounded((static_cast<double>(value) - axis.min) / (static_cast<double>(axis.max) - axis.min), 0, 1);
  };
  const double x = shape(2 * share(pan, pan_value) - 1);
  const double y = shape(2 * share(tilt, tilt_value) - 1);
  // Screen y grows downwards, so tilt is flipped and its maximum lies at the top. For pan 50 in
  // -100..100, the share is 0.75 and x about 0.315; in a 192-wide frame at zoom 100 the travel is
  // 144, which puts the centre about 122.7 pixels from the widget's left edge.
  return {frame.left() + rw / 2 + (x + 1) / 2 * (fw - rw), frame.top() + rh / 2 + (1 - (y + 1) / 2) * (fh - rh)};
}

QPair<int, int> GaugePtzMap::targets_at(QPointF centre) const {
  const QRectF frame = frame_rect();
  if (frame.isEmpty()) return {pan.default_value, tilt.default_value};
  const double fw = frame.width();
  const double fh = frame.height();
  const double rw = fw * zoom_scale();
  const double rh = fh * zoom_scale();
  // f is the rectangle's place along its free travel, 0 at the low end of the range.
  const auto target = [](const axis_range_s &axis, double travel, double f) {
    // Without travel, as at zoom 0, the place says nothing about the value, so the default is
    // returned. This test comes before f is used, because f is then the result of a division by
    // zero.
    if (!axis.supported || travel <= 0 || axis.max <= axis.min) return axis.default_value;
    const double g = f > 1 ? 1.0 : (f <= 0 ? -1.0 : unshape(2 * f - 1));
    const double span = static_cast<double>(axis.max) - axis.min;
    // The fraction is cut off, so a value sent through center_for and back can come out one lower.
    // The 64-bit sum and the clamp below keep it within the range.
    const qint64 value = axis.min + static_cast<qint64>((g + 1) / 2 * span);
    return static_cast<int>(std::max<qint64>(axis.min, std::min<qint64>(value, axis.max)));
  };
  const double pan_f = (centre.x() - frame.left() - rw / 2) / (fw - rw);
  const double tilt_f = 1 - (centre.y() - frame.top() - rh / 2) / (fh - rh);
  return {target(pan, fw - rw, pan_f), target(tilt, fh - rh, tilt_f)};
}

void GaugePtzMap::set_resolution(const QString &text) {
  const QString simple = text.simplified();
  // Text that does not parse to two positive numbers leaves orientation, height and centre as they
  // were.
  if (!simple.contains(QLatin1Char('x'))) return;
  const QStringList parts = simple.split(QLatin1Char('x'));
  if (parts.size() < 2) return;
  bool width_ok = false;
  bool height_ok = false;
  const int w = parts[0].trimmed().toInt(&width_ok);
  const int h = parts[1].trimmed().toInt(&height_ok);
  if (!width_ok || !height_ok || w <= 0 || h <= 0) return;
  // Only mode 2 lets the resolution decide, and a square picture counts as landscape.
  if (orientation_mode == 2) landscape = w >= h;
  setFixedHeight(landscape ? landscape_height : portrait_height);
  // The stored centre is in pixels of the old frame, so it is worked out again from the values.
  center = center_for(pan.current, tilt.current);
  update();
}

void GaugePtzMap::set_orientation_mode(int mode) {
  // Mode 2 keeps the present orientation until the next valid set_resolution.
  orientation_mode = mode;
  if (mode == 0) {
    landscape = true;
  } else if (mode == 1) {
    landscape = false;
  }
  setFixedHeight(landscape ? landscape_height : portrait_height);
  update();
}

void GaugePtzMap::set_controls(const QList<hal::uvc_control_info_s> &controls) {
  for (const hal::uvc_control_info_s &info : controls) {
    axis_range_s *axis = nullptr;
    if (info.code == hal::uvc_control_code_e::pan) axis = &pan;
    if (info.code == hal::uvc_control_code_e::tilt) axis = &tilt;
    // An axis without a record in the list keeps its earlier range and value.
    if (!axis) continue;
    axis->min = info.min;
    axis->max = info.max;
    axis->default_value = info.default_value;
    axis->current = info.current;
    axis->supported = info.supported;
  }
  center = center_for(pan.current, tilt.current);
  update();
}

void GaugePtzMap::set_zoom_percent(int percent) {
  zoom_percent = percent;
  // Neither moves the centre nor repaints. Callers do both afterwards, since center_for needs the
  // new scale.
  zoom_scale_value = zoom_scale_for(percent);
}

void GaugePtzMap::set_position(int pan_value, int tilt_value, int zoom) {
  // Values the camera reports must not pull the rectangle from under the pointer.
  if (dragging) return;
  pan.current = pan_value;
  tilt.current = tilt_value;
  // Comes before center_for, which would otherwise place the rectangle by the old size.
  if (zoom >= 0) set_zoom_percent(zoom);
  center = center_for(pan_value, tilt_value);
  update();
}

void GaugePtzMap::set_zoom(int percent) {
  set_zoom_percent(std::clamp(percent, 0, 100));
  center = center_for(pan.current, tilt.current);
  if (!center.isNull()) center = clamp_center(center);
  update();
}

void GaugePtzMap::mousePressEvent(QMouseEvent *event) {
  if (!isEnabled()) {
    event->ignore();
    return;
  }
  const QPoint press = event->position().toPoint();
  const QRectF view = view_rect();
  if (!view.contains(press)) {
    // A press beside the rectangle is left to the parent widget and starts no drag.
    event->ignore();
    return;
  }
  dragging = true;
  // Takes over the position as drawn, including the fallback and the clamp of view_rect, so that
  // the offset below fits what the user sees.
  center = view.center();
  // Makes the first move of each drag report at once, whatever the previous drag sent last.
  emitted = false;
  // Keeps the grabbed point under the pointer: a press 10 pixels right of the centre stores -10,
  // which every move adds back.
  drag_offset = center - QPointF(press);
  grabMouse();
  event->accept();
}

void GaugePtzMap::mouseMoveEvent(QMouseEvent *event) {
  if (!dragging || frame_rect().isEmpty()) return;
  center = clamp_center(QPointF(event->position().toPoint()) + drag_offset);
  const auto [pan_target, tilt_target] = targets_at(center);
  // Stored even when the report is held back, because finish_drag sends these values.
  pan.current = pan_target;
  tilt.current = tilt_target;
  // Small changes are reported at most every 50 ms and unchanged targets not at all, which keeps
  // the camera writes of one drag bounded; the release always reports the final position.
  const qint64 now = clock();
  const bool small_change = std::abs(std::abs(last_pan_target) - std::abs(pan_target)) < throttle_step &&
                            std::abs(std::abs(last_tilt_target) - std::abs(tilt_target)) < throttle_step;
  const bool unchanged = pan_target == last_pan_target && tilt_target == last_tilt_target;
  const bool hold = emitted && (now - last_emit_ms < throttle_ms || unchanged) && small_change;
  if (!hold) {
    last_emit_ms = now;
    // These keep the last reported targets, not the last seen ones, so slow movement adds up until
    // it is reported.
    last_pan_target = pan_target;
    last_tilt_target = tilt_target;
    emitted = true;
    emit position_dragged(pan_target, tilt_target);
  }
  update();
}

void GaugePtzMap::mouseReleaseEvent(QMouseEvent *) {
  if (!dragging) return;
  finish_drag();
}

void GaugePtzMap::finish_drag() {
  // Cleared before the signals, so a handler that calls set_position is no longer ignored.
  dragging = false;
  releaseMouse();
  // Bypasses the throttle and may repeat the last report. It precedes drag_finished, so receivers
  // have the final target by then.
  emit position_dragged(pan.current, tilt.current);
  emit drag_finished();
}

void GaugePtzMap::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  // A disabled widget gets no release: a drag running when the map is disabled ends here, or
  // it would keep the grab and ignore the camera's positions from then on.
  if (event->type() == QEvent::EnabledChange && !isEnabled() && dragging) finish_drag();
}

void GaugePtzMap::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if (!pan.supported && !tilt.supported) return;
  // The centre is in widget pixels and loses its meaning with a new size; the axis values do not,
  // so it is derived from them.
  center = center_for(pan.current, tilt.current);
  if (!center.isNull()) center = clamp_center(center);
  // The rectangle has moved under a pointer that did not, so the offset is taken anew; the old one
  // would make it jump at the next move.
  if (dragging) drag_offset = center - QPointF(mapFromGlobal(QCursor::pos()));
}

void GaugePtzMap::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  const QRectF frame = frame_rect();
  if (!frame.isEmpty()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(bg_color_);
    painter.drawRect(frame);

    painter.setPen(QPen(border_color_, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);

    // A copy, so the lower alpha stays out of the textColor property; the same goes for fill
    // below.
    QColor cross = text_color_;
    cross.setAlpha(80);
    painter.setPen(QPen(cross, 1, Qt::DashLine));
    painter.drawLine(QPointF(frame.left(), frame.center().y()), QPointF(frame.right(), frame.center().y()));
    painter.drawLine(QPointF(frame.center().x(), frame.top()), QPointF(frame.center().x(), frame.bottom()));

    const QRectF view = view_rect();
    QColor fill = inner_color_;
    fill.setAlpha(60);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRect(view);

    painter.setPen(QPen(inner_color_, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(view);

    painter.setPen(QPen(inner_color_, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // The arms follow the shorter side and so shrink with the zoom: a 48 x 27 rectangle gets arms
    // of 5.4 pixels.
    const double arm = 0.2 * std::min(view.width(), view.height());
    const QPointF mid = view.center();
    painter.drawLine(QPointF(mid.x() - arm, mid.y()), QPointF(mid.x() + arm, mid.y()));
    painter.drawLine(QPointF(mid.x(), mid.y() - arm), QPointF(mid.x(), mid.y() + arm));
  }
  // Outside the frame test, so a disabled widget is dimmed even when it is too small for a frame.
  if (!isEnabled()) painter.fillRect(rect(), QColor(0, 0, 0, 140));
}
