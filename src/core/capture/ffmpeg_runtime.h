// Process-wide FFmpeg set-up and the versions the program was built against.
#pragma once

#include <QString>

namespace core::av {

// Registers FFmpeg's input devices once per process; 0 on success.
int ensure_ffmpeg_initialized();

// "libavcodec A.B.C / libavformat D.E.F / libavutil G.H.I" from the headers built against.
QString ffmpeg_version_string();

}  // namespace core::av
