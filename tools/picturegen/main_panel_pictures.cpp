// The feature panels' icons: white glyphs on transparent ground, shown on dark or red buttons.
// Each gesture row has an "on" picture (the gesture) and an "off" picture (the gesture struck out).
#include <QPainterPath>

#include "picture_drawing.h"
#include "pictures.h"

namespace {

const QColor glyph_white(0xFF, 0xFF, 0xFF);
const QColor glyph_grey(0xC8, 0xCB, 0xD2);

void magnifier(QPainter &p, bool plus) {
  p.setPen(stroke(glyph_white, 8));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(42, 42), 26, 26);
  p.drawLine(QPointF(62, 62), QPointF(86, 86));
  p.drawLine(QPointF(30, 42), QPointF(54, 42));
  if (plus) p.drawLine(QPointF(42, 30), QPointF(42, 54));
}

// Thumb and index finger closed to a ring, three fingers raised.
void ok_hand(QPainter &p, const QColor &colour) {
  p.setPen(stroke(colour, 7));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(34, 62), 14, 14);
  p.drawLine(QPointF(50, 56), QPointF(50, 18));
  p.drawLine(QPointF(62, 58), QPointF(62, 14));
  p.drawLine(QPointF(74, 62), QPointF(74, 22));
  QPainterPath palm;
  palm.moveTo(48, 78);
  palm.cubicTo(56, 92, 78, 92, 80, 70);
  p.drawPath(palm);
}

// An open palm: the heel of the hand and five spread fingers.
void open_palm(QPainter &p, const QColor &colour) {
  p.setPen(stroke(colour, 7));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(28, 48, 44, 40), 16, 16);
  p.drawLine(QPointF(34, 48), QPointF(30, 16));
  p.drawLine(QPointF(45, 48), QPointF(45, 10));
  p.drawLine(QPointF(56, 48), QPointF(58, 12));
  p.drawLine(QPointF(67, 50), QPointF(72, 22));
  p.drawLine(QPointF(28, 66), QPointF(12, 52));
}

// A raised thumb beside a small white board.
void thumb_board(QPainter &p, const QColor &colour) {
  p.setPen(stroke(colour, 6));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(50, 14, 40, 30));
  p.drawLine(QPointF(70, 44), QPointF(70, 56));
  p.drawRoundedRect(QRectF(10, 50, 38, 36), 8, 8);
  p.drawPolyline(QPolygonF({{22, 50}, {22, 26}, {32, 26}, {34, 50}}));
}

void struck_out(QPainter &p, const QColor &colour) {
  p.setPen(stroke(colour, 7));
  p.drawLine(QPointF(10, 10), QPointF(90, 90));
}

void face_sparkle(QPainter &p) {
  p.setPen(stroke(glyph_white, 7));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(44, 56), 30, 30);
  p.drawPoint(QPointF(34, 50));
  p.drawPoint(QPointF(54, 50));
  p.drawArc(QRectF(30, 54, 28, 18), 200 * 16, 140 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(glyph_white);
  QPainterPath star;
  const QPointF c(80, 18);
  const qreal r = 14;
  star.moveTo(c.x(), c.y() - r);
  star.quadTo(c, QPointF(c.x() + r, c.y()));
  star.quadTo(c, QPointF(c.x(), c.y() + r));
  star.quadTo(c, QPointF(c.x() - r, c.y()));
  star.quadTo(c, QPointF(c.x(), c.y() - r));
  p.drawPath(star);
}

// A screen outline of the given size, centred, with a small home mark.
void screen(QPainter &p, qreal width, qreal height) {
  p.setPen(stroke(glyph_grey, 7));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(50 - width / 2, 50 - height / 2, width, height), 8, 8);
}

}  // namespace

QList<still_picture_s> main_panel_pictures() {
  QList<still_picture_s> out;
  auto add = [&out](const QString &path, const draw_fn &fn) { out.append({"main/" + path, draw(64, fn)}); };
  add("cam_zoom_in.png", [](QPainter &p) { magnifier(p, true); });
  add("cam_zoom_out.png", [](QPainter &p) { magnifier(p, false); });
  add("cam_beauty.png", face_sparkle);
  add("cam_ok_solo_on.png", [](QPainter &p) { ok_hand(p, glyph_white); });
  add("cam_ok_solo_off.png", [](QPainter &p) {
    ok_hand(p, glyph_grey);
    struck_out(p, glyph_grey);
  });
  add("cam_palm_pondo_on.png", [](QPainter &p) { open_palm(p, glyph_white); });
  add("cam_palm_pondo_off.png", [](QPainter &p) {
    open_palm(p, glyph_grey);
    struck_out(p, glyph_grey);
  });
  add("cam_thumb_white_board_on.png", [](QPainter &p) { thumb_board(p, glyph_white); });
  add("cam_thumb_white_board_off.png", [](QPainter &p) {
    thumb_board(p, glyph_grey);
    struck_out(p, glyph_grey);
  });
  add("screen_horizontal.png", [](QPainter &p) { screen(p, 76, 48); });
  add("screen_vertical.png", [](QPainter &p) { screen(p, 48, 76); });
  // Automatic orientation: a screen between two turning arrows.
  add("screen_auto.png", [](QPainter &p) {
    screen(p, 40, 56);
    p.setPen(stroke(glyph_grey, 6));
    p.drawArc(QRectF(8, 8, 84, 84), 110 * 16, 60 * 16);
    p.drawArc(QRectF(8, 8, 84, 84), 290 * 16, 60 * 16);
    p.drawPolyline(QPolygonF({{8, 38}, {11, 50}, {20, 42}}));
    p.drawPolyline(QPolygonF({{92, 62}, {89, 50}, {80, 58}}));
  });
  // The preview button: a monitor showing a play mark.
  add("cam_preview.png", [](QPainter &p) {
    p.setPen(stroke(glyph_grey, 7));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(10, 16, 80, 56), 8, 8);
    p.drawLine(QPointF(36, 86), QPointF(64, 86));
    p.drawLine(QPointF(50, 72), QPointF(50, 86));
    p.setPen(Qt::NoPen);
    p.setBrush(glyph_white);
    p.drawPolygon(QPolygonF({{42, 32}, {62, 44}, {42, 56}}));
  });
  return out;
}
