// A small GIF89a writer for the application's animated pictures: every frame gets its own
// 256-colour table, pixels below half alpha become transparent, and the animation loops forever.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

struct gif_frame_s {
  QImage image;       // any format; all frames of one animation have one size
  int delay_cs = 10;  // hundredths of a second
};

// The bytes of the GIF file; empty when there are no frames or their sizes differ.
QByteArray encode_gif(const QList<gif_frame_s> &frames);
