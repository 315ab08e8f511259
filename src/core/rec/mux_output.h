// Where the recording encoder's container bytes go: the file's byte stream and the interleaved
// packet writes. The default is FFmpeg's own file protocol and interleaver; a test hands in an
// output that fails the way a full disk does.
#pragma once

#include <QByteArray>

#include <memory>

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace core::rec {

class mux_output_i {
 public:
  virtual ~mux_output_i() = default;
  // Opens the byte stream of the file at path (absolute, UTF-8). Returns 0 or a negative FFmpeg code.
  virtual int open(AVIOContext **io, const QByteArray &path) = 0;
  // Flushes and closes what open gave and clears *io. Returns 0 or a negative FFmpeg code.
  virtual int close(AVIOContext **io) = 0;
  // Hands one packet (stream index and timestamps set) to the container's interleaver.
  virtual int write_packet(AVFormatContext *format, AVPacket *packet) = 0;
};

// avio_open / avio_closep / av_interleaved_write_frame.
std::shared_ptr<mux_output_i> default_mux_output();

}  // namespace core::rec
