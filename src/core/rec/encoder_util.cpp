/*
 * Wraps two FFmpeg calls: one turns an error code into text, the other opens a codec on the thread
 * kind it needs.
 */
#include "core/rec/encoder_util.h"

#include <cstring>

#include "core/rec/run_on_mta.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

Q_LOGGING_CATEGORY(encoder_log, "vistorcam.recorder.ffmpeg_encoder")

namespace core::rec {

QString ffmpeg_error_text(int code) {
  char text[64] = {};
  av_strerror(code, text, sizeof text);
  return QString::fromUtf8(text);
}

int open_codec(AVCodecContext *context, const AVCodec *codec, AVDictionary **options) {
  if (std::strstr(codec->name, "_mf") == nullptr) return avcodec_open2(context, codec, options);
  int result = 0;
  // The lambda writes result by reference, so run_on_mta has to finish it before returning.
  run_on_mta([&] { result = avcodec_open2(context, codec, options); });
  return result;
}

}  // namespace core::rec
