/*
 * Draws the title-bar, tool-bar and preview pictures and gathers them with the other picture
 * groups into the lists that main writes to disk. Small glyph functions set their own pen and
 * brush and paint on a 100-unit grid; the add lambda in still_pictures runs them at once and
 * stores the finished image under its path. Later strokes cover earlier ones, so a slash or
 * overlay is called after the glyph it marks. The animations are built frame by frame with the
 * same drawing helper and stay in memory until encode_gif packs them.
 */
#include "pictures.h"

#include <cmath>
#include <functional>

#include <QPainter>
#include <QPainterPath>

#include "picture_drawing.h"

namespace {

const QColor glyph_grey(0xC8, 0xCB, 0xD2);
const QColor glyph_white(0xFF, 0xFF, 0xFF);
const QColor dim_grey(0x8A, 0x8E, 0x96);
const QColor accent_green(0x35, 0xC7, 0x59);
const QColor accent_red(0xDC, 0x26, 0x26);
const QColor accent_pink(0xF4, 0x72, 0xB6);

// Four corner brackets, pointing outward (enter full screen) or inward (leave it).
void corners(QPainter &p, const QColor &colour, bool outward) {
  p.setPen(stroke(colour, 9));
  // Outer edges at 14 and 86, inner ends at 38 and 62, so each bracket arm is 24 units long.
  const qreal a = 14, b = 38, c = 62, d = 86;
  if (outward) {
    p.drawPolyline(QPolygonF({{a, b}, {a, a}, {b, a}}));
    p.drawPolyline(QPolygonF({{c, a}, {d, a}, {d, b}}));
    p.drawPolyline(QPolygonF({{d, c}, {d, d}, {c, d}}));
    p.drawPolyline(QPolygonF({{b, d}, {a, d}, {a, c}}));
  } else {
    // The end points equal those of the outward brackets; just the corner point moves, at the top
    // left from (14, 14) to (38, 38), which turns the bracket around.
    p.drawPolyline(QPolygonF({{a, b}, {b, b}, {b, a}}));
    p.drawPolyline(QPolygonF({{c, a}, {c, b}, {d, b}}));
    p.drawPolyline(QPolygonF({{d, c}, {c, c}, {c, d}}));
    p.drawPolyline(QPolygonF({{b, d}, {b, c}, {a, c}}));
  }
}

// A video camera: body and lens cone.
void video_camera(QPainter &p, const QColor &colour) {
  p.setPen(stroke(colour, 8));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(10, 28, 56, 44), 9, 9);
  p.drawPolygon(QPolygonF({{66, 44}, {90, 30}, {90, 70}, {66, 56}}));
}

void slash(QPainter &p, const QColor &colour) {
  p.setPen(stroke(colour, 9));
  p.drawLine(QPointF(14, 14), QPointF(86, 86));
}

void microphone(QPainter &p, const QColor &colour) {
  p.setPen(stroke(colour, 8));
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(36, 8, 28, 50), 14, 14);
  // drawPath fills even an open curve, so the brush is removed or the cup would become a solid
  // shape.
  p.setBrush(Qt::NoBrush);
  QPainterPath cup;
  cup.moveTo(22, 44);
  // The curve is lowest at its middle, (44 + 3 * 80 + 3 * 80 + 44) / 8 = 71, which is where the
  // stem below takes over at 72.
  cup.cubicTo(22, 80, 78, 80, 78, 44);
  p.drawPath(cup);
  p.drawLine(QPointF(50, 72), QPointF(50, 90));
  p.drawLine(QPointF(34, 90), QPointF(66, 90));
}

// A four-pointed sparkle with a small companion, the beauty mark.
void sparkle(QPainter &p, const QColor &colour) {
  // Each side uses the centre as its control point, so the sides bend inward and leave four sharp
  // tips at distance r. The caller's pen and brush apply, so they must be set before the first
  // star.
  auto star = [&p](QPointF c, qreal r) {
    QPainterPath path;
    path.moveTo(c.x(), c.y() - r);
    path.quadTo(c, QPointF(c.x() + r, c.y()));
    path.quadTo(c, QPointF(c.x(), c.y() + r));
    path.quadTo(c, QPointF(c.x() - r, c.y()));
    path.quadTo(c, QPointF(c.x(), c.y() - r));
    p.drawPath(path);
  };
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  star(QPointF(42, 56), 40);
  star(QPointF(78, 20), 16);
}

// Two triangles facing each other across a dashed axis.
void mirror(QPainter &p, const QColor &colour) {
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPolygon(QPolygonF({{42, 20}, {42, 80}, {8, 80}}));
  p.setBrush(Qt::NoBrush);
  p.setPen(stroke(colour, 6));
  p.drawPolygon(QPolygonF({{58, 20}, {58, 80}, {92, 80}}));
  QPen dashes = stroke(colour, 5);
  // Dash lengths count in pen widths: at width 5 a dash is 6 units and a gap 8. The round caps add
  // 2.5 at each end, so the visible gap is about 3 units.
  dashes.setDashPattern({1.2, 1.6});
  p.setPen(dashes);
  p.drawLine(QPointF(50, 6), QPointF(50, 94));
}

void photo_camera(QPainter &p, const QColor &colour) {
  p.setPen(stroke(colour, 8));
  p.setBrush(Qt::NoBrush);
  QPainterPath body;
  body.addRoundedRect(QRectF(8, 28, 84, 58), 10, 10);
  p.drawPath(body);
  p.drawPolyline(QPolygonF({{32, 28}, {40, 14}, {60, 14}, {68, 28}}));
  p.drawEllipse(QPointF(50, 57), 17, 17);
}

QImage spinner_frame(int index, int count) {
  return draw(48, [index, count](QPainter &p) {
    // The faded dots blend with this opaque ground into greys. On a transparent ground the GIF
    // writer would drop those below half alpha, such as age 5 with opacity 0.4.
    p.fillRect(QRectF(0, 0, 100, 100), Qt::black);
    // Adding count keeps the remainder from going negative: frame 1, dot 3 of 8 gives age 6. index
    // must lie between 0 and count - 1.
    for (int dot = 0; dot < count; ++dot) {
      // The leading dot is brightest; the trail fades behind it.
      const int age = (index - dot + count) % count;
      // Subtracting a quarter turn puts dot 0 at the top; as y grows downward, rising dot numbers
      // run clockwise.
      const double angle = 2.0 * M_PI * dot / count - M_PI / 2;
      QColor colour = glyph_white;
      // Eight dots fade from 1.0 to 0.16 at age 7. The floor of 0.15 matters for longer rings,
      // where age 9 would give a negative opacity.
      colour.setAlphaF(std::max(0.15, 1.0 - age * 0.12));
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawEllipse(QPointF(50 + 34 * std::cos(angle), 50 + 34 * std::sin(angle)), 7, 7);
    }
  });
}

// The unlit frame is fully transparent but has the same 16-pixel size, as encode_gif requires of
// all frames in an animation.
QImage blink_frame(bool lit) {
  return draw(16, [lit](QPainter &p) {
    if (!lit) return;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0x00, 0x00));
    p.drawEllipse(QPointF(50, 50), 34, 34);
  });
}

}  // namespace

QList<still_picture_s> still_pictures() {
  QList<still_picture_s> out;
  auto add = [&out](const QString &path, int side, const draw_fn &fn) { out.append({path, draw(side, fn)}); };

  // Title bar: light grey glyphs; the window scales them down to 11..16 px.
  add("titleBar/control_min.png", 32, [](QPainter &p) {
    p.setPen(stroke(glyph_grey, 8));
    p.drawLine(QPointF(16, 54), QPointF(84, 54));
  });
  add("titleBar/control_max.png", 32, [](QPainter &p) {
    p.setPen(stroke(glyph_grey, 8));
    p.drawRoundedRect(QRectF(16, 16, 68, 68), 6, 6);
  });
  add("titleBar/control_normal.png", 32, [](QPainter &p) {
    p.setPen(stroke(glyph_grey, 8));
    // The rear window is an open line that stops 12 units short of the front one on both sides, so
    // the two outlines never cross.
    p.drawPolyline(QPolygonF({{34, 22}, {34, 12}, {88, 12}, {88, 66}, {78, 66}}));
    p.drawRoundedRect(QRectF(12, 34, 54, 54), 5, 5);
  });
  add("titleBar/control_full_screen.png", 32, [](QPainter &p) { corners(p, glyph_grey, true); });
  add("titleBar/control_no_full.png", 32, [](QPainter &p) { corners(p, glyph_grey, false); });
  add("titleBar/control_close.png", 32, [](QPainter &p) {
    p.setPen(stroke(glyph_grey, 8));
    p.drawLine(QPointF(18, 18), QPointF(82, 82));
    p.drawLine(QPointF(82, 18), QPointF(18, 82));
  });

  // Preview tool bar.
  add("videobar/control_vcamera_open.png", 40, [](QPainter &p) { video_camera(p, accent_green); });
  add("videobar/control_vcamera_close.png", 40, [](QPainter &p) {
    video_camera(p, glyph_white);
    slash(p, glyph_white);
  });
  add("videobar/control_btn_exit_full.png", 48, [](QPainter &p) {
    p.setPen(Qt::NoPen);
    // A dark plate of alpha 140 keeps the white brackets readable on bright video, which still
    // shows through.
    p.setBrush(QColor(0, 0, 0, 140));
    p.drawRoundedRect(QRectF(0, 0, 100, 100), 18, 18);
    corners(p, glyph_white, false);
  });
  add("videobar/control_btn_record_start.png", 40, [](QPainter &p) {
    p.setPen(stroke(glyph_white, 7));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(50, 50), 42, 42);
    // The pen is switched off so the red disc keeps its radius of 28. The ring's inner edge is at
    // 42 - 3.5 = 38.5, leaving a gap of 10.5 units.
    p.setPen(Qt::NoPen);
    p.setBrush(accent_red);
    p.drawEllipse(QPointF(50, 50), 28, 28);
  });
  add("videobar/control_btn_record_stop.png", 40, [](QPainter &p) {
    p.setPen(stroke(glyph_white, 7));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(50, 50), 42, 42);
    p.setPen(Qt::NoPen);
    p.setBrush(accent_red);
    p.drawRoundedRect(QRectF(30, 30, 40, 40), 6, 6);
  });
  add("videobar/control_btn_snap.png", 40, [](QPainter &p) { photo_camera(p, glyph_white); });
  add("videobar/control_btn_mic_on.png", 32, [](QPainter &p) { microphone(p, glyph_white); });
  add("videobar/control_btn_mic_off.png", 32, [](QPainter &p) {
    microphone(p, dim_grey);
    slash(p, accent_red);
  });
  add("videobar/control_menu_check.png", 32, [](QPainter &p) {
    p.setPen(stroke(glyph_white, 11));
    p.drawPolyline(QPolygonF({{16, 52}, {40, 76}, {86, 26}}));
  });
  add("videobar/control_beauty_on.png", 32, [](QPainter &p) { sparkle(p, accent_pink); });
  add("videobar/control_beauty_off.png", 32, [](QPainter &p) { sparkle(p, glyph_white); });
  add("videobar/control_mirror_on.png", 40, [](QPainter &p) { mirror(p, accent_green); });
  add("videobar/control_mirror_off.png", 40, [](QPainter &p) { mirror(p, glyph_white); });
  add("videobar/control_btn_menu.png", 24, [](QPainter &p) {
    p.setPen(stroke(glyph_white, 12));
    p.drawPolyline(QPolygonF({{20, 36}, {50, 66}, {80, 36}}));
  });

  // Preview status pictures.
  add("video/control_wgt_no_signal.png", 96, [](QPainter &p) {
    video_camera(p, dim_grey);
    slash(p, dim_grey);
  });
  add("video/control_beauty.png", 32, [](QPainter &p) { sparkle(p, accent_pink); });

  out.append(control_pictures());
  out.append(main_panel_pictures());
  out.append(shell_pictures());
  out.append(scene_pictures());
  return out;
}

QList<animated_picture_s> animated_pictures() {
  QList<animated_picture_s> out;
  animated_picture_s spinner{"video/control_preview.gif", {}};
  constexpr int dots = 8;
  // Frame i has dot i brightest, so eight frames of 10 hundredths make one turn in 0.8 seconds and
  // the loop joins without a jump.
  for (int i = 0; i < dots; ++i) spinner.frames.append({spinner_frame(i, dots), 10});
  out.append(spinner);
  // Half a second lit and half a second clear, one blink per second.
  out.append({"video/recording_blink.gif", {{blink_frame(true), 50}, {blink_frame(false), 50}}});
  return out;
}
