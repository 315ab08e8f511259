/*
 * Fits pictures into a box: 200x100 into 50x50 comes out 50x25.
 */
#include "scaled_picture.h"

QPixmap scaled_picture(const QString &path, const QSize &size) {
  QPixmap picture(path);
  if (picture.isNull()) return {};
  return picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
