// The panels' control pictures. Switches are drawn at twice their 36 × 20 display size and
// radio marks at twice 18 × 18, so they stay sharp on high-density screens.
#include <QPainterPath>

#include "picture_drawing.h"
#include "pictures.h"

namespace {

const QColor accent_red(0xDC, 0x26, 0x26);
const QColor track_grey(0x3A, 0x3D, 0x43);
const QColor knob_white(0xFF, 0xFF, 0xFF);
const QColor knob_grey(0xA1, 0xA1, 0xA1);
const QColor glyph_grey(0xC8, 0xCB, 0xD2);
const QColor ring_grey(0x8A, 0x8E, 0x96);

// A pill-shaped switch on a 36 × 20 grid: the knob sits right when on, left when off.
QImage switch_picture(bool on) {
  return draw_scaled(72, 40, 36, 20, [on](QPainter &p) {
    p.setPen(Qt::NoPen);
    p.setBrush(on ? accent_red : track_grey);
    p.drawRoundedRect(QRectF(1, 1, 34, 18), 9, 9);
    p.setBrush(on ? knob_white : knob_grey);
    p.drawEllipse(QPointF(on ? 26 : 10, 10), 7, 7);
  });
}

QImage radio_picture(bool checked) {
  return draw_scaled(36, 36, 18, 18, [checked](QPainter &p) {
    p.setPen(QPen(checked ? accent_red : ring_grey, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(9, 9), 7.6, 7.6);
    if (!checked) return;
    p.setPen(Qt::NoPen);
    p.setBrush(accent_red);
    p.drawEllipse(QPointF(9, 9), 4, 4);
  });
}

// The tick of a ticked check box in the dialogs, on a 14 × 14 grid drawn at twice that size:
// the style sheet draws the box's frame and base under it.
QImage tick_picture() {
  return draw_scaled(28, 28, 14, 14, [](QPainter &p) {
    p.setPen(stroke(knob_white, 2));
    p.drawPolyline(QPolygonF({{3, 7.5}, {6, 10.5}, {11, 4}}));
  });
}

QImage chevron(bool down) {
  return draw(40, [down](QPainter &p) {
    p.setPen(stroke(glyph_grey, 9));
    if (down)
      p.drawPolyline(QPolygonF({{24, 38}, {50, 64}, {76, 38}}));
    else
      p.drawPolyline(QPolygonF({{24, 62}, {50, 36}, {76, 62}}));
  });
}

}  // namespace

QList<still_picture_s> control_pictures() {
  QList<still_picture_s> out;
  out.append({"control/chk_on.png", switch_picture(true)});
  out.append({"control/chk_off.png", switch_picture(false)});
  out.append({"control/rbtn_check.png", radio_picture(true)});
  out.append({"control/rbtn_un_check.png", radio_picture(false)});
  out.append({"control/box_tick.png", tick_picture()});
  out.append({"control/expand.png", chevron(true)});
  out.append({"control/collapse.png", chevron(false)});
  // An arrow rising out of a tray: the firmware upgrade.
  out.append({"control/upgrade.png", draw(48, [](QPainter &p) {
                p.setPen(stroke(glyph_grey, 8));
                p.drawLine(QPointF(50, 14), QPointF(50, 64));
                p.drawPolyline(QPolygonF({{30, 34}, {50, 14}, {70, 34}}));
                p.drawPolyline(QPolygonF({{14, 62}, {14, 86}, {86, 86}, {86, 62}}));
              })});
  out.append({"control/btn_add.png", draw(48, [](QPainter &p) {
                p.setPen(stroke(QColor(0xC8, 0xC8, 0xC8), 8));
                p.drawLine(QPointF(50, 18), QPointF(50, 82));
                p.drawLine(QPointF(18, 50), QPointF(82, 50));
              })});
  // A circular arrow: restore the defaults.
  out.append({"control/reset_settings.png", draw(40, [](QPainter &p) {
                p.setPen(stroke(glyph_grey, 8));
                p.setBrush(Qt::NoBrush);
                p.drawArc(QRectF(18, 18, 64, 64), 100 * 16, 290 * 16);
                p.setPen(Qt::NoPen);
                p.setBrush(glyph_grey);
                p.drawPolygon(QPolygonF({{30, 6}, {50, 18}, {32, 34}}));
              })});
  return out;
}
