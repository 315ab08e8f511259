// Pieces the recording encoder's video and sound halves share: its logging category, FFmpeg's
// error text and the codec opening that keeps Media Foundation encoders in their apartment.
#pragma once

#include <QLoggingCategory>
#include <QString>

struct AVCodec;
struct AVCodecContext;
struct AVDictionary;

Q_DECLARE_LOGGING_CATEGORY(encoder_log)

namespace core::rec {

// av_strerror's text of an FFmpeg code (at most 63 bytes).
QString ffmpeg_error_text(int code);

// avcodec_open2, on a multithreaded-apartment thread for encoders whose name contains "_mf".
int open_codec(AVCodecContext *context, const AVCodec *codec, AVDictionary **options);

}  // namespace core::rec
