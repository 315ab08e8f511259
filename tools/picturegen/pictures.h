// The application's pictures, drawn with QPainter: title-bar glyphs, the preview tool bar's
// icons and the preview's status pictures and animations. Each picture is drawn on a 100 × 100
// design grid scaled to its pixel size.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include "gif_writer.h"

struct still_picture_s {
  QString path;  // relative to the resource root, e.g. "videobar/control_btn_snap.png"
  QImage image;
};

struct animated_picture_s {
  QString path;
  QList<gif_frame_s> frames;
};

QList<still_picture_s> still_pictures();
QList<animated_picture_s> animated_pictures();
