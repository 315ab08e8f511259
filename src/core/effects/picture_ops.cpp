/*
 * Converts pictures to one plain pixel layout and builds a background effect on the CPU. For that,
 * a mask is drawn from face landmarks, a background is blurred by scaling, and the two pictures
 * are blended by the mask. The functions keep no state, and most report unusable input or a failed
 * allocation as a null picture.
 */
#include "core/effects/picture_ops.h"

#include <algorithm>
#include <cstring>

#include <QPainter>
#include <QRadialGradient>

namespace core::beauty {

QImage to_tight_rgba(const QImage &picture) {
  if (picture.isNull()) return {};
  QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
  // Usual case, as 32-bit pixels need no row padding; the copy below serves pictures whose rows
  // are longer.
  if (rgba.bytesPerLine() == rgba.width() * 4) return rgba;
  QImage tight(rgba.width(), rgba.height(), QImage::Format_RGBA8888);
  if (tight.isNull()) return {};
  for (int y = 0; y < rgba.height(); ++y) {
    std::memcpy(tight.scanLine(y), rgba.constScanLine(y), static_cast<size_t>(rgba.width()) * 4);
  }
  return tight;
}

QImage landmark_portrait_mask(int width, int height, const face_list &faces) {
  QImage mask(width, height, QImage::Format_Grayscale8);
  mask.fill(0);
  QPainter painter(&mask);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  if (faces.empty()) {
    painter.setBrush(QColor(255, 255, 255, 180));
    // A 1000 by 500 picture gets an ellipse 600 wide and 400 high, starting at 200, 50.
    painter.drawEllipse(QRect(width / 5, height / 10, (3 * width) / 5, (4 * height) / 5));
    return mask;
  }
  for (const auto &face : faces) {
    // Landmarks are x, y pairs in one flat list, and a box needs at least two points.
    if (face.size() <= 3) continue;
    float min_x = face[0], max_x = face[0], min_y = face[1], max_y = face[1];
    for (size_t i = 0; i + 1 < face.size(); i += 2) {
      min_x = std::min(min_x, face[i]);
      max_x = std::max(max_x, face[i]);
      min_y = std::min(min_y, face[i + 1]);
      max_y = std::max(max_y, face[i + 1]);
    }
    const double cx = (min_x + max_x) / 2.0, cy = (min_y + max_y) / 2.0;
    // At least 1, so points on one line still give an ellipse with some area.
    const double fw = std::max(1.0, static_cast<double>(max_x - min_x));
    const double fh = std::max(1.0, static_cast<double>(max_y - min_y));
    const double w = 2.0 * fw, h = 3.2 * fh;
    // For a 100 by 100 landmark box, w is 200 and h is 320. The gradient radius is 176, white up
    // to about 114 and then fading to black; the ellipse has radii 110 and 185.6 and sits 38.4
    // below the box's centre, reaching towards the shoulders.
    QRadialGradient gradient(QPointF(cx, cy + 0.08 * h), 0.55 * std::max(h, w));
    gradient.setColorAt(0.0, Qt::white);
    gradient.setColorAt(0.65, Qt::white);
    gradient.setColorAt(1.0, Qt::black);
    painter.setBrush(gradient);
    painter.drawEllipse(QPointF(cx, cy + 0.12 * h), 0.55 * w, 0.58 * h);
  }
  return mask;
}

QImage downscale_blur(const QImage &picture, float strength) {
  if (picture.width() <= 0 || picture.height() <= 0) return {};
  int factor = 12;
  if (strength > 1.f) {
    factor = 4;
  } else if (strength > 0.f) {
    // Strength 0.5 gives 8 and strength 1 gives 4, so a higher strength shrinks less and blurs
    // more finely.
    factor = std::max(2, static_cast<int>((1.f - strength) * 8.f + 4.f));
  }
  // At least one pixel each way, since a picture smaller than the factor would otherwise scale to
  // nothing.
  const QImage small = picture.scaled(std::max(1, picture.width() / factor), std::max(1, picture.height() / factor),
                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return small.scaled(picture.width(), picture.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_RGBA8888);
}

QImage composite_background(const QImage &foreground, const QImage &background, const QImage &mask) {
  const QImage front = foreground.convertToFormat(QImage::Format_RGBA8888);
  if (front.isNull() || background.isNull() || mask.isNull()) return {};
  const QSize size = front.size();
  // Background and mask are stretched to the foreground's size, ignoring their own proportions, so
  // one index serves all three below.
  const QImage back =
      background.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGBA8888);
  const QImage weight =
      mask.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_Grayscale8);
  QImage out(size, QImage::Format_RGBA8888);
  if (out.isNull()) return {};
  for (int y = 0; y < size.height(); ++y) {
    const uchar *f = front.constScanLine(y);
    const uchar *b = back.constScanLine(y);
    const uchar *m = weight.constScanLine(y);
    uchar *o = out.scanLine(y);
    for (int x = 0; x < size.width(); ++x) {
      const int keep = m[x];
      // Foreground 200 over background 100 with mask 180 gives (36000 + 7500) / 255, cut to 170.
      // The weights add up to 255, so the result cannot leave the byte range.
      for (int k = 0; k < 3; ++k)
        o[x * 4 + k] = static_cast<uchar>((f[x * 4 + k] * keep + b[x * 4 + k] * (255 - keep)) / 255);
      o[x * 4 + 3] = 255;
    }
  }
  return out;
}

}  // namespace core::beauty
