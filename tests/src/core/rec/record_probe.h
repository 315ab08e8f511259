// Reads back a recording with libavformat: its streams' codecs and pixel format, its packets
// and the durations of its streams, as a player would see them.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace rec_test {

struct probe_s {
  bool opened = false;
  QString video_codec;  // empty without a video stream
  QString pixel_format;
  QString audio_codec;  // empty without a sound stream
  int streams = 0;
  int video_packets = 0;
  int audio_packets = 0;
  QList<int> key_packets;    // indices of the video packets that hold key frames
  double video_seconds = 0;  // end of the last video packet
  double audio_seconds = 0;
};

probe_s probe_recording(const QString &path);

}  // namespace rec_test
