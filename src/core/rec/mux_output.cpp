/*
 * Passes the encoder's file and packet calls straight to FFmpeg, through one stateless object that
 * all callers share.
 */
#include "core/rec/mux_output.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

namespace core::rec {
namespace {

class file_mux_output final : public mux_output_i {
 public:
  int open(AVIOContext **io, const QByteArray &path) override {
    return avio_open(io, path.constData(), AVIO_FLAG_WRITE);
  }
  int close(AVIOContext **io) override {
    // Nothing open counts as success.
    if (!*io) return 0;
    // avio_closep forgets a failed final flush; ask the context before letting it go.
    avio_flush(*io);
    const int pending = (*io)->error;
    const int closed = avio_closep(io);
    // An earlier write error wins over the close's own result.
    return pending < 0 ? pending : closed;
  }
  int write_packet(AVFormatContext *format, AVPacket *packet) override {
    // FFmpeg takes over the packet's reference, leaving the packet blank.
    return av_interleaved_write_frame(format, packet);
  }
};

}  // namespace

std::shared_ptr<mux_output_i> default_mux_output() {
  static const std::shared_ptr<mux_output_i> output = std::make_shared<file_mux_output>();
  return output;
}

}  // namespace core::rec
