// The host's video-source verbs: which FFmpeg source plays a camera's picture and sound.
//   "camera.video_source"      target: the camera (name or device path); payload: the request,
//                              lines "width=W", "height=H", "fps=F", "sound=0|1"; reply: lines
//                              "format NAME", "input TEXT", "option KEY=VALUE" (any number),
//                              "sound 0|1", or a single line "fault KIND" for a camera set to
//                              fail its open (KIND: busy, denied, io, other, block).
//   "camera.video_source.set"  target: the camera; payload: lines "format NAME", "input TEXT",
//                              "option KEY=VALUE", "fault KIND" (KIND also "sound_busy": only an
//                              open with sound fails, as busy); an empty payload restores the
//                              scenario's source. Kept for the host's life.
// The scenario's default test pattern is played at the requested size and rate (the first
// scenario format's where none is requested), paced in real time, with a tone when sound is
// requested. An unknown camera answers ERROR_FILE_NOT_FOUND, an unplugged one
// ERROR_DEVICE_NOT_CONNECTED.
#pragma once

#include "devhost/device_host.h"

namespace devhost {

void register_video_verbs(device_host &host);

}  // namespace devhost
