/*
 * Stands in for the file under an FFmpeg muxer. open() gives the muxer an AVIOContext whose
 * callbacks receive this object, so it has to outlive the context. Packets pass the gate in
 * write_packet(), and their bytes gather in the context's buffer before write_bytes() stores them;
 * close() flushes the rest. One mutex guards both the stored bytes and the wait at the gate.
 */
#include "test_mux_output.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

#include <chrono>
#include <cstring>

namespace rec_test {

int test_mux_output::write_bytes(void *opaque, uint8_t *buffer, int size) {
  auto *self = static_cast<test_mux_output *>(opaque);
  if (self->disk_full_) return AVERROR(ENOSPC);
  std::lock_guard hold(self->lock_);
  const qint64 end = self->position_ + size;
  // The file only grows: 20 bytes written at position 40 of 100 replace bytes 40 to 59 and leave
  // the size at 100, as when a muxer goes back to patch a header.
  if (end > self->file_.size()) self->file_.resize(end);
  std::memcpy(self->file_.data() + self->position_, buffer, size);
  self->position_ = end;
  return size;
}

int64_t test_mux_output::seek(void *opaque, int64_t offset, int whence) {
  auto *self = static_cast<test_mux_output *>(opaque);
  std::lock_guard hold(self->lock_);
  // AVSEEK_FORCE is a flag that may be added to whence, so it is masked off. AVSEEK_SIZE asks for
  // the size and leaves the position alone.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return self->file_.size();
    case SEEK_SET: self->position_ = offset; break;
    case SEEK_CUR: self->position_ += offset; break;
    case SEEK_END: self->position_ = self->file_.size() + offset; break;
    default: return AVERROR(EINVAL);
  }
  return self->position_;
}

int test_mux_output::open(AVIOContext **io, const QByteArray &) {
  constexpr int k_buffer = 32768;
  auto *buffer = static_cast<unsigned char *>(av_malloc(k_buffer));
  if (!buffer) return AVERROR(ENOMEM);
  *io = avio_alloc_context(buffer, k_buffer, 1, this, nullptr, &test_mux_output::write_bytes, &test_mux_output::seek);
  // Without a context nobody else owns the buffer, so it is freed here.
  if (!*io) {
    av_free(buffer);
    return AVERROR(ENOMEM);
  }
  opened_ = true;
  return 0;
}

int test_mux_output::close(AVIOContext **io) {
  if (!*io) return 0;
  // Bytes still in the buffer may fail only now, so the error is read after the flush.
  avio_flush(*io);
  const int error = (*io)->error;
  // avio_context_free() does not free the buffer. It is taken from the context, since FFmpeg may
  // have replaced the one from open().
  av_freep(&(*io)->buffer);
  avio_context_free(io);
  closed_ = true;
  return error < 0 ? error : 0;
}

// The lock is released before the write, because write_bytes() takes the same mutex and would
// otherwise deadlock.
int test_mux_output::write_packet(AVFormatContext *format, AVPacket *packet) {
  {
    std::unique_lock hold(lock_);
    if (held_) {
      entered_ = true;
      changed_.notify_all();
      changed_.wait(hold, [this] { return !held_; });
    }
  }
  return av_interleaved_write_frame(format, packet);
}

void test_mux_output::release() {
  std::lock_guard hold(lock_);
  held_ = false;
  changed_.notify_all();
}

// Returns false on a timeout. entered_ stays set once a packet has waited, so later calls return
// at once.
bool test_mux_output::wait_entered(int timeout_ms) {
  std::unique_lock hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [this] { return entered_; });
}

QByteArray test_mux_output::bytes() const {
  std::lock_guard hold(lock_);
  return file_;
}

}  // namespace rec_test
