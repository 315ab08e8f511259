// The built-in virtual backgrounds: three drawn scenes at 1280 × 720, written as JPEG.
// They are painted on an opaque canvas on a 160 × 90 design grid.
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include "picture_drawing.h"
#include "pictures.h"

namespace {

// Both axes scale by 8 (1280 / 160 and 720 / 90), so circles stay round. The scene must cover the
// whole canvas, because the conversion to RGB32 discards alpha and JPEG cannot store it.
QImage scene(const draw_fn &fn) {
  QImage image = draw_scaled(1280, 720, 160, 90, fn);
  return image.convertToFormat(QImage::Format_RGB32);
}

// base is the middle of the pot's rim: the pot reaches 0.6 * size below it and the upright leaf
// 1.1 * size above. The painter is left without a pen and with a leaf colour as brush.
void plant(QPainter &p, QPointF base, qreal size) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x8B, 0x5A, 0x3C));
  p.drawPolygon(QPolygonF({base + QPointF(-size * 0.35, 0), base + QPointF(size * 0.35, 0),
                           base + QPointF(size * 0.25, size * 0.6), base + QPointF(-size * 0.25, size * 0.6)}));
  const QColor leaves[] = {QColor(0x2F, 0x7D, 0x4A), QColor(0x3E, 0x95, 0x5A), QColor(0x25, 0x66, 0x3C)};
  for (int i = 0; i < 7; ++i) {
    p.save();
    p.translate(base);
    // Rotating after the move to base makes the leaves fan out around the rim, from -60 to 60
    // degrees in steps of 20. save and restore keep the turns from adding up.
    p.rotate(-60 + i * 20);
    p.setBrush(leaves[i % 3]);
    p.drawEllipse(QRectF(-size * 0.12, -size * 1.1, size * 0.24, size * 1.0));
    p.restore();
  }
}

void office(QPainter &p) {
  QLinearGradient wall(0, 0, 0, 90);
  wall.setColorAt(0, QColor(0xE8, 0xEC, 0xF0));
  wall.setColorAt(1, QColor(0xC9, 0xD1, 0xD9));
  p.fillRect(QRectF(0, 0, 160, 90), wall);
  // A wide window with a city skyline.
  QLinearGradient sky(0, 8, 0, 52);
  sky.setColorAt(0, QColor(0x8C, 0xC4, 0xEA));
  sky.setColorAt(1, QColor(0xD6, 0xEC, 0xF7));
  p.setPen(QPen(QColor(0x9A, 0xA4, 0xAE), 1.2));
  p.setBrush(sky);
  p.drawRect(QRectF(70, 8, 80, 44));
  p.setPen(Qt::NoPen);
  const qreal towers[][2] = {{72, 26},  {80, 18},  {89, 30},  {96, 14}, {106, 24},
                             {115, 20}, {124, 32}, {132, 16}, {141, 27}};
  for (const auto &t : towers) {
    p.setBrush(QColor(0x7B, 0x8C, 0x9E));
    // The second number is the distance from the window's top at 8, and the height is chosen so
    // that each tower ends at the sill, 52. For {96, 14} the top is 22 and the height 30.
    p.drawRect(QRectF(t[0], t[1] + 8, 7, 52 - t[1] - 8));
  }
  // The window bar comes after the towers, or they would hide it.
  p.setPen(QPen(QColor(0x9A, 0xA4, 0xAE), 1));
  p.drawLine(QPointF(110, 8), QPointF(110, 52));
  // Shelves with books on the left.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x6E, 0x55, 0x40));
  for (int shelf = 0; shelf < 3; ++shelf) p.drawRect(QRectF(8, 22 + shelf * 14, 46, 1.6));
  const QColor books[] = {QColor(0xB9, 0x3A, 0x32), QColor(0x2F, 0x5D, 0x8A), QColor(0xD9, 0xA4, 0x41),
                          QColor(0x4E, 0x7D, 0x5B), QColor(0x6B, 0x4C, 0x7A)};
  for (int shelf = 0; shelf < 3; ++shelf) {
    qreal x = 10 + shelf * 3;
    for (int b = 0; b < 8; ++b) {
      // The remainders vary the books without random numbers, so each run draws the same picture.
      // Widths are 2.2, 3.2 or 4.2 and heights 8 to 11, below the shelf spacing of 14. Book 2 on
      // shelf 1 is 2.2 wide and 9 high, its top at 36 - 9 = 27.
      const qreal w = 2.2 + (b * 7 + shelf) % 3;
      const qreal h = 8 + (b * 5 + shelf * 3) % 4;
      p.setBrush(books[(b + shelf) % 5]);
      p.drawRect(QRectF(x, 22 + shelf * 14 - h, w, h));
      x += w + 0.6;
    }
  }
  // The desk across the bottom.
  QLinearGradient desk(0, 66, 0, 90);
  desk.setColorAt(0, QColor(0x8A, 0x6A, 0x4E));
  desk.setColorAt(1, QColor(0x5E, 0x46, 0x32));
  p.setBrush(desk);
  p.drawRect(QRectF(0, 68, 160, 22));
  plant(p, QPointF(150, 58), 12);
}

void parlor(QPainter &p) {
  QLinearGradient wall(0, 0, 160, 90);
  wall.setColorAt(0, QColor(0xF3, 0xE3, 0xCC));
  wall.setColorAt(1, QColor(0xDD, 0xC2, 0x9E));
  p.fillRect(QRectF(0, 0, 160, 90), wall);
  p.fillRect(QRectF(0, 72, 160, 18), QColor(0x9C, 0x6B, 0x45));
  // A framed landscape picture.
  p.setPen(QPen(QColor(0x6B, 0x4A, 0x2B), 1.6));
  p.setBrush(QColor(0xA9, 0xC9, 0xD8));
  p.drawRect(QRectF(56, 12, 48, 26));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x6F, 0x94, 0x6B));
  // The hills stay one unit inside the picture's edge, clear of the frame line, which reaches 0.8
  // units inward.
  p.drawPolygon(QPolygonF({{57, 37}, {70, 24}, {82, 32}, {92, 22}, {103, 37}}));
  // The sofa.
  p.setBrush(QColor(0x4F, 0x6D, 0x7A));
  // Painted from back to front: backrest, arms, seat, then cushions, whose lower edge at 58 meets
  // the top of the seat.
  p.drawRoundedRect(QRectF(36, 44, 88, 20), 4, 4);
  p.setBrush(QColor(0x45, 0x60, 0x6C));
  p.drawRoundedRect(QRectF(30, 52, 12, 20), 3, 3);
  p.drawRoundedRect(QRectF(118, 52, 12, 20), 3, 3);
  p.setBrush(QColor(0x5B, 0x7B, 0x88));
  p.drawRoundedRect(QRectF(40, 58, 80, 10), 3, 3);
  p.setBrush(QColor(0xE0, 0x8A, 0x5A));
  p.drawRoundedRect(QRectF(46, 48, 14, 10), 3, 3);
  p.drawRoundedRect(QRectF(100, 48, 14, 10), 3, 3);
  // A floor lamp with its warm light.
  QRadialGradient light(QPointF(12, 22), 26);
  // Both stops share one colour and differ in alpha alone, so the glow fades to nothing exactly at
  // the circle's edge and shows no rim.
  light.setColorAt(0, QColor(255, 236, 180, 170));
  light.setColorAt(1, QColor(255, 236, 180, 0));
  p.setBrush(light);
  p.drawEllipse(QPointF(12, 22), 26, 26);
  p.setBrush(QColor(0x3A, 0x34, 0x2E));
  // The pole ends at 24 + 48 = 72, where the floor begins.
  p.drawRect(QRectF(11.4, 24, 1.2, 48));
  p.setBrush(QColor(0xD9, 0xA0, 0x4E));
  p.drawPolygon(QPolygonF({{6, 24}, {18, 24}, {15, 14}, {9, 14}}));
  plant(p, QPointF(146, 62), 11);
}

void outdoor(QPainter &p) {
  QLinearGradient sky(0, 0, 0, 60);
  sky.setColorAt(0, QColor(0x5E, 0xA8, 0xE0));
  sky.setColorAt(1, QColor(0xCF, 0xE8, 0xF6));
  // The gradient ends at 60 and its last colour continues below, so the fill covers the canvas
  // down to 90.
  p.fillRect(QRectF(0, 0, 160, 90), sky);
  QRadialGradient sun(QPointF(124, 16), 16);
  sun.setColorAt(0, QColor(255, 250, 220, 255));
  sun.setColorAt(0.4, QColor(255, 240, 180, 200));
  sun.setColorAt(1, QColor(255, 240, 180, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(sun);
  p.drawEllipse(QPointF(124, 16), 16, 16);
  // Clouds.
  p.setBrush(QColor(255, 255, 255, 220));
  // Three overlapping ellipses form a cloud; as the brush is slightly transparent, the overlaps
  // look denser.
  for (const QPointF c : {QPointF(30, 14), QPointF(70, 10)}) {
    p.drawEllipse(c, 9, 4);
    p.drawEllipse(c + QPointF(6, -2), 7, 4);
    p.drawEllipse(c + QPointF(-6, 1), 6, 3);
  }
  // Mountains, hills, a lake and the meadow.
  p.setBrush(QColor(0x8E, 0xA6, 0xBF));
  // The flat base at 60 is hidden by the hills painted next, whose upper edge stays between 42 and
  // 60.
  p.drawPolygon(QPolygonF({{0, 48}, {24, 26}, {44, 40}, {70, 22}, {98, 44}, {126, 30}, {160, 46}, {160, 60}, {0, 60}}));
  QPainterPath hills;
  hills.moveTo(0, 54);
  hills.cubicTo(40, 42, 80, 60, 160, 48);
  hills.lineTo(160, 90);
  hills.lineTo(0, 90);
  p.setBrush(QColor(0x5E, 0x9E, 0x4F));
  p.drawPath(hills);
  p.setBrush(QColor(0x7F, 0xB8, 0xD9));
  // The lake lies on top of the hills, so it must follow them; the meadow comes after both as the
  // foreground.
  p.drawEllipse(QRectF(60, 60, 70, 10));
  QLinearGradient meadow(0, 70, 0, 90);
  meadow.setColorAt(0, QColor(0x6E, 0xB0, 0x55));
  meadow.setColorAt(1, QColor(0x3F, 0x7F, 0x35));
  p.setBrush(meadow);
  QPainterPath front;
  front.moveTo(0, 72);
  front.cubicTo(50, 66, 110, 80, 160, 72);
  front.lineTo(160, 90);
  front.lineTo(0, 90);
  p.drawPath(front);
  // Pine trees on the left.
  for (int i = 0; i < 4; ++i) {
    // Every second tree stands 3 units higher, which breaks up the row. Tree 2 has x = 26 and base
    // = 70; its crown runs from 68 up to 70 - 20 + 4 = 54.
    const qreal x = 8 + i * 9, base = 70 - (i % 2) * 3;
    p.setBrush(QColor(0x5A, 0x3E, 0x2B));
    p.drawRect(QRectF(x - 0.8, base - 2, 1.6, 6));
    p.setBrush(QColor(0x2B, 0x5E, 0x34));
    p.drawPolygon(QPolygonF({{x - 5, base - 2}, {x + 5, base - 2}, {x, base - 20 + (i % 3) * 2}}));
  }
}

}  // namespace

// Each call paints all three scenes anew at full size, as nothing is cached.
QList<still_picture_s> scene_pictures() {
  return {{"background/office.jpg", scene(office)},
          {"background/parlor.jpg", scene(parlor)},
          {"background/outdoor.jpg", scene(outdoor)}};
}
