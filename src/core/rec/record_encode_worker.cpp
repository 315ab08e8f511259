#include "core/rec/record_encode_worker.h"

#include "core/errors/error_code.h"
#include "core/rec/ffmpeg_encoder.h"

#include "platform/thread_scope_i.h"

namespace core::rec {

record_encode_worker::record_encode_worker(const shared_s &shared, bool audio_enabled)
    : shared_(shared), audio_enabled_(audio_enabled) {}

void record_encode_worker::encode_queued_audio() {
  av::audio_frame_s block;
  while (shared_.audio_queue->try_pop(block)) {
    const bool valid = block.sample_rate > 0 && block.channels > 0 && block.samples > 0 &&
                       block.data.size() >= qsizetype(block.samples) * block.channels * 2;
    if (!valid) continue;
    if (const int code = shared_.encoder->encode_audio(block); code != 0) {
      emit encode_error(code, error_message(code));
      return;
    }
  }
}

void record_encode_worker::run() {
  if (shared_.busy->exchange(true)) {
    // Another run still holds the encoder; its flag stays as it is.
    emit encode_error(encode_thread_busy, error_message(encode_thread_busy));
    shared_.run_pending->exchange(false);
    emit run_finished();
    return;
  }
  auto apartment = platform::enter_media_thread();

  bool failed = false;
  while (shared_.accepting->load()) {
    if (audio_enabled_) encode_queued_audio();
    av::video_frame_s frame;
    if (!shared_.video_queue->pop(frame)) break;
    if (!av::is_valid_frame(frame)) continue;
    if (const int code = shared_.encoder->encode_video_frame(frame); code != 0) {
      emit encode_error(code, error_message(code));
      failed = true;
      break;
    }
  }
  // Sound captured before the stop is still waiting in its list: it belongs in the file, which
  // would otherwise end its sound up to a list's worth before its picture.
  if (audio_enabled_ && !failed) encode_queued_audio();

  shared_.busy->exchange(false);
  apartment.reset();
  shared_.run_pending->exchange(false);
  emit run_finished();
}

}  // namespace core::rec
