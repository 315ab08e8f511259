// The application shell's pictures: the program logo, the settings glyph, the main window's
// background, one product picture per camera model and one connection picture per model.
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include "picture_drawing.h"
#include "pictures.h"

namespace {

const QColor accent_red(0xDC, 0x26, 0x26);
const QColor dark_red(0x7F, 0x1D, 0x1D);
const QColor glyph_grey(0xC8, 0xCB, 0xD2);
const QColor body_dark(0x26, 0x29, 0x30);
const QColor body_edge(0x4A, 0x4E, 0x57);
const QColor lens_blue(0x1E, 0x3A, 0x5F);

// Selects the body that camera() draws; the two ptz values share one case and differ only in
// proportions.
enum class camera_shape_e { ptz_tall, ptz_compact, bar, generic };

// A lens: dark rings with a blue glass and a highlight.
void lens(QPainter &p, QPointF centre, qreal radius) {
  // Pen and rings are sized from the radius, so the lens keeps its look at any size. The painter
  // is left without a pen, so a caller that wants outlines afterwards must set one again.
  p.setPen(QPen(body_edge, radius * 0.12));
  p.setBrush(QColor(0x10, 0x11, 0x14));
  p.drawEllipse(centre, radius, radius);
  QRadialGradient glass(centre, radius * 0.7);
  glass.setColorAt(0, lens_blue.lighter(160));
  glass.setColorAt(1, QColor(0x05, 0x08, 0x10));
  p.setPen(Qt::NoPen);
  p.setBrush(glass);
  p.drawEllipse(centre, radius * 0.65, radius * 0.65);
  p.setBrush(QColor(255, 255, 255, 150));
  p.drawEllipse(centre + QPointF(-radius * 0.25, -radius * 0.25), radius * 0.14, radius * 0.14);
}

// Shades from light to dark in the grid's own y coordinates, not relative to a shape, so the two
// limits have to follow a shape that is moved.
QLinearGradient body_gradient(qreal top, qreal bottom) {
  QLinearGradient g(0, top, 0, bottom);
  g.setColorAt(0, body_edge);
  g.setColorAt(1, body_dark);
  return g;
}

// A camera on a 100 × 100 grid.
void camera(QPainter &p, camera_shape_e shape) {
  // This outline serves the body parts only: lens() replaces the pen, which is why each case draws
  // the lens after them.
  p.setPen(QPen(QColor(0x60, 0x64, 0x6D), 0.8));
  switch (shape) {
    case camera_shape_e::ptz_tall:
    case camera_shape_e::ptz_compact: {
      const bool tall = shape == camera_shape_e::ptz_tall;
      const qreal head = tall ? 30 : 25;
      // Base, yoke and the round head carrying the lens.
      p.setBrush(body_gradient(78, 92));
      p.drawRoundedRect(QRectF(26, 80, 48, 12), 4, 4);
      p.setBrush(body_gradient(40, 80));
      // Both yokes end at y 82 (36 + 46 and 44 + 38), two units into the base that starts at 80,
      // so no gap shows. A changed top needs a matching height.
      p.drawRoundedRect(QRectF(30, tall ? 36 : 44, 40, tall ? 46 : 38), 6, 6);
      p.setBrush(body_gradient(50 - head, 50 + head));
      p.drawEllipse(QPointF(50, tall ? 42 : 48), head, head);
      lens(p, QPointF(50, tall ? 42 : 48), head * 0.55);
      p.setPen(Qt::NoPen);
      p.setBrush(accent_red);
      p.drawEllipse(QPointF(50, 86), 1.6, 1.6);
      break;
    }
    case camera_shape_e::bar:
      p.setBrush(body_gradient(36, 60));
      p.drawRoundedRect(QRectF(8, 36, 84, 24), 12, 12);
      p.setBrush(body_gradient(60, 74));
      // The foot's upper edge lies on the bar's lower edge (36 + 24 = 60).
      p.drawPolygon(QPolygonF({{40, 60}, {60, 60}, {66, 74}, {34, 74}}));
      lens(p, QPointF(50, 48), 9);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x10, 0x11, 0x14));
      p.drawEllipse(QPointF(22, 48), 2.4, 2.4);
      p.drawEllipse(QPointF(78, 48), 2.4, 2.4);
      break;
    case camera_shape_e::generic:
      p.setBrush(body_gradient(30, 70));
      p.drawRoundedRect(QRectF(22, 30, 56, 40), 14, 14);
      p.setBrush(body_gradient(70, 86));
      p.drawRoundedRect(QRectF(38, 70, 24, 16), 4, 4);
      lens(p, QPointF(50, 50), 14);
      break;
  }
}

// A laptop on a 100 × 100 grid, its screen at the top.
void laptop(QPainter &p) {
  p.setPen(QPen(QColor(0x60, 0x64, 0x6D), 1));
  p.setBrush(QColor(0x1A, 0x1D, 0x23));
  p.drawRoundedRect(QRectF(14, 18, 72, 48), 3, 3);
  QLinearGradient screen(0, 22, 0, 62);
  screen.setColorAt(0, QColor(0x2B, 0x3A, 0x55));
  screen.setColorAt(1, QColor(0x14, 0x1B, 0x2A));
  p.setBrush(screen);
  p.drawRect(QRectF(18, 22, 64, 40));
  p.setBrush(QColor(0x3A, 0x3D, 0x43));
  p.drawPolygon(QPolygonF({{8, 66}, {92, 66}, {98, 76}, {2, 76}}));
}

// Camera, cable and laptop side by side: where the USB cable goes.
QImage connection_picture(camera_shape_e shape) {
  // Both axes come to 3.2 pixels per unit (640 / 200 and 360 / 112.5), so circles stay round;
  // change these sizes together.
  return draw_scaled(640, 360, 200, 112.5, [shape](QPainter &p) {
    p.fillRect(QRectF(0, 0, 200, 112.5), QColor(0x12, 0x14, 0x18));
    // Each drawing keeps its own 100-unit grid inside a save and restore pair. Without the
    // restore, the laptop and the cable would also be shifted and shrunk by the camera's
    // transform.
    p.save();
    p.translate(8, 16);
    p.scale(0.8, 0.8);
    camera(p, shape);
    p.restore();
    p.save();
    p.translate(110, 14);
    p.scale(0.85, 0.85);
    laptop(p);
    p.restore();
    // The cable from the camera's base to the laptop's side port.
    QPainterPath cable;
    cable.moveTo(48, 88);
    // Both control points lie below the ends, so the cable sags: halfway along it is near (82,
    // 98), still above the picture's lower edge at 112.5.
    cable.cubicTo(70, 108, 96, 100, 112, 74);
    p.setPen(stroke(glyph_grey, 1.6));
    // drawPath fills even an open curve with the current brush, so the brush has to be off.
    p.setBrush(Qt::NoBrush);
    p.drawPath(cable);
    p.setPen(Qt::NoPen);
    p.setBrush(accent_red);
    // The plugs come last to cover the cable's ends at (112, 74) and (48, 88); move them together
    // with the curve.
    p.drawRoundedRect(QRectF(108, 70, 8, 5), 1, 1);
    p.drawRoundedRect(QRectF(44, 84, 8, 5), 1, 1);
  });
}

QImage product_picture(camera_shape_e shape) {
  return draw(480, [shape](QPainter &p) {
    // A soft red glow under the camera, then the camera itself.
    QRadialGradient glow(QPointF(50, 84), 40);
    glow.setColorAt(0, QColor(0xDC, 0x26, 0x26, 90));
    glow.setColorAt(1, QColor(0xDC, 0x26, 0x26, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    // The ellipse reaches 44 units to each side but the glow has faded out at 40, so no edge shows
    // left and right.
    p.drawEllipse(QPointF(50, 88), 44, 10);
    camera(p, shape);
  });
}

}  // namespace

// Returns three fixed pictures and then two per model, eleven in all, each paired with a relative
// file path.
QList<still_picture_s> shell_pictures() {
  QList<still_picture_s> out;
  // The logo: a red rounded square with a white lens ring and a "V" cut into it.
  out.append({"velk_logo.png", draw(256, [](QPainter &p) {
                QLinearGradient g(0, 0, 100, 100);
                g.setColorAt(0, accent_red);
                g.setColorAt(1, dark_red);
                p.setPen(Qt::NoPen);
                p.setBrush(g);
                p.drawRoundedRect(QRectF(4, 4, 92, 92), 22, 22);
                p.setPen(stroke(Qt::white, 7));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(QPointF(50, 50), 32, 32);
                p.drawPolyline(QPolygonF({{34, 36}, {50, 66}, {66, 36}}));
              })});
  // Settings: a cog wheel.
  out.append({"titleBar/control_setting.png", draw(32, [](QPainter &p) {
                p.setPen(stroke(glyph_grey, 9));
                p.setBrush(Qt::NoBrush);
                for (int tooth = 0; tooth < 8; ++tooth) {
                  p.save();
                  p.translate(50, 50);
                  // Each tooth is the same upright line turned about the centre: tooth 2, at 90
                  // degrees, runs from (80, 50) to (92, 50). The restore keeps the turns from
                  // adding up.
                  p.rotate(tooth * 45);
                  p.drawLine(QPointF(0, -30), QPointF(0, -42));
                  p.restore();
                }
                p.drawEllipse(QPointF(50, 50), 28, 28);
                p.drawEllipse(QPointF(50, 50), 10, 10);
              })});
  // The start page's background: a dark field with a red glow at the top and fine arcs.
  out.append({"bgImg/main_bg.png", draw_scaled(360, 618, 360, 618, [](QPainter &p) {
                p.fillRect(QRectF(0, 0, 360, 618), QColor(0x08, 0x09, 0x0B));
                QRadialGradient glow(QPointF(180, 120), 260);
                glow.setColorAt(0, QColor(0x7F, 0x1D, 0x1D, 170));
                glow.setColorAt(0.6, QColor(0x3A, 0x10, 0x10, 60));
                glow.setColorAt(1, QColor(0, 0, 0, 0));
                // Past its radius of 260 the gradient continues its last colour, which is fully
                // transparent, so filling the whole field leaves the lower part dark.
                p.fillRect(QRectF(0, 0, 360, 618), glow);
                p.setBrush(Qt::NoBrush);
                for (int ring = 0; ring < 6; ++ring) {
                  // Alpha falls from 18 to 8 while the radius grows from 90 to 290; a tenth ring
                  // would already be invisible. From ring 3 (radius 210) on, the circles are wider
                  // than the picture and show as arcs.
                  p.setPen(QPen(QColor(255, 255, 255, 18 - ring * 2), 1));
                  p.drawEllipse(QPointF(180, 260), 90.0 + ring * 40, 90.0 + ring * 40);
                }
              })});
  const struct {
    const char *key;
    camera_shape_e shape;
  } models[] = {{"B717", camera_shape_e::ptz_tall},
                {"C614", camera_shape_e::ptz_compact},
                {"D473", camera_shape_e::bar},
                {"default", camera_shape_e::generic}};
  // One row yields both files: B717 gives product/B717.png and conHelp/B717.png.
  for (const auto &model : models) {
    out.append({QStringLiteral("product/%1.png").arg(model.key), product_picture(model.shape)});
    out.append({QStringLiteral("conHelp/%1.png").arg(model.key), connection_picture(model.shape)});
  }
  return out;
}
