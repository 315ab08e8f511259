// Writes a short clip of a known picture with FFmpeg's own encoders: a luma ramp that rises from
// left to right and moves by 4 per frame, no red difference, and a blue difference that rises
// from top (bluish-yellow, 96) to bottom (blue, 160), so a decoder test can check the layout, the
// colours and that the chroma rows were read in the picture's own subsampling.
#pragma once

#include <string>

namespace mediagen {

enum class codec_e { mjpeg, h264 };

struct clip_s {
  codec_e codec = codec_e::mjpeg;
  int width = 320;
  int height = 240;
  int fps = 30;
  int frames = 30;
  // Starts the video stream with one packet that is not a picture: a reader that does not
  // decode while it analyses the stream then has no pixel format when it opens the decoder.
  bool leading_junk_packet = false;
};

// The luma of the ramp at column x of frame i.
int ramp_luma(int x, int width, int frame);

// The blue difference (Cb) of chroma row r of `rows`.
int ramp_blue_difference(int chroma_row, int chroma_rows);

// The container comes from the file name (".mjpeg", ".h264", ".mkv", ".avi", ".mp4"...).
bool write_clip(const std::string &path, const clip_s &clip, std::string &error);

}  // namespace mediagen
