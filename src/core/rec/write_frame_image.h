// Snapshot writer: encodes one frame into a JPEG (FFmpeg's MJPEG encoder) or PNG file.
#pragma once

#include <QString>

#include "core/av/video_frame.h"

namespace core::rec {

// Writes the frame to path as PNG (png true) or JPEG (png false). Returns 0, or 1004 for a frame
// that is not valid, 2001 when the encoder is missing, 2002 when the encoder, its frame or the
// scaler cannot be set up, 2003 when encoding fails and 2004 when the file cannot be written.
int write_frame_image(const av::video_frame_s &frame, const QString &path, bool png);

}  // namespace core::rec
