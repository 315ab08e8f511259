// mediagen.exe FILE [mjpeg|h264] [WIDTH HEIGHT FPS FRAMES] [--junk-first]
// Writes a clip of the ramp picture; exit 0 done, 1 failed, 2 wrong arguments.
#include "media_clip.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Turns the command line into a clip description and hands it to write_clip, whose failure text
// goes to stderr with exit code 1. Numbers fill width, height, fps and frames in order, and an
// omitted one keeps its default from clip_s. The position counter starts at 0, and a codec word is
// accepted only there, before the first number. In "a.mkv 640 480", 640 takes index 1 and 480
// index 2; a fifth number ends with 2.
int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: mediagen.exe FILE [mjpeg|h264] [WIDTH HEIGHT FPS FRAMES] [--junk-first]\n");
    return 2;
  }
  mediagen::clip_s clip;
  int positional = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--junk-first") == 0) {
      clip.leading_junk_packet = true;
    } else if (positional == 0 && (std::strcmp(argv[i], "mjpeg") == 0 || std::strcmp(argv[i], "h264") == 0)) {
      clip.codec = std::strcmp(argv[i], "h264") == 0 ? mediagen::codec_e::h264 : mediagen::codec_e::mjpeg;
      positional = 1;
    } else {
      int value = std::atoi(argv[i]);
      int index = positional == 0 ? 1 : positional;
      if (index == 1)
        clip.width = value;
      else if (index == 2)
        clip.height = value;
      else if (index == 3)
        clip.fps = value;
      else if (index == 4)
        clip.frames = value;
      else
        return 2;
      positional = index + 1;
    }
  }
  av_log_set_level(AV_LOG_ERROR);
  std::string error;
  if (!mediagen::write_clip(argv[1], clip, error)) {
    fprintf(stderr, "mediagen: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
