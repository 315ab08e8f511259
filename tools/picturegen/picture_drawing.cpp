/*
 * Runs a drawing callback on a cleared image, scaled so that it works in design units, and makes
 * round-ended pens for line glyphs.
 */
#include "picture_drawing.h"

QImage draw_scaled(int width, int height, qreal design_width, qreal design_height, const draw_fn &fn) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Pen widths scale too: on a 32-pixel picture with a 100-unit grid, a stroke of 8 units is 2.56
  // pixels wide.
  painter.scale(width / design_width, height / design_height);
  fn(painter);
  return image;
}

QPen stroke(const QColor &colour, qreal width) {
  QPen pen(colour, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}
