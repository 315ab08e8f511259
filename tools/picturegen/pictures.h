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

// Every still picture of the bundle: the groups below and the title-bar, tool-bar and preview
// pictures. A path ending in ".jpg" is written as JPEG, every other one as PNG.
QList<still_picture_s> still_pictures();

// control/: switches, radio marks, section chevrons and small button glyphs of the panels.
QList<still_picture_s> control_pictures();
// main/: the feature panels' gesture, zoom, beauty, orientation and preview icons.
QList<still_picture_s> main_panel_pictures();
// The logo, the settings glyph, the main window's background, product and connection pictures.
QList<still_picture_s> shell_pictures();
// background/: the built-in virtual backgrounds, drawn scenes.
QList<still_picture_s> scene_pictures();
QList<animated_picture_s> animated_pictures();
