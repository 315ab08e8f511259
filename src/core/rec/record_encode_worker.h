// The recorder's encode loop, run on the encode thread once per recording: it drains the audio
// queue without waiting, waits for the next video frame and hands both to the encoder until the
// controller stops accepting or the video queue is aborted and empty.
#pragma once

#include "core/rec/audio_block_queue.h"
#include "core/rec/frame_queue.h"

#include <QObject>
#include <QString>

#include <atomic>

namespace core::rec {

class ffmpeg_encoder;

class record_encode_worker : public QObject {
  Q_OBJECT

 public:
  struct shared_s {
    av::frame_queue *video_queue = nullptr;
    audio_block_queue *audio_queue = nullptr;
    ffmpeg_encoder *encoder = nullptr;
    std::atomic<bool> *accepting = nullptr;
    std::atomic<bool> *busy = nullptr;
    // Set by the controller when it queues `run`, cleared when that run has ended.
    std::atomic<bool> *run_pending = nullptr;
  };

  record_encode_worker(const shared_s &shared, bool audio_enabled);

 signals:
  void encode_error(int code, QString msg);
  void run_finished();

 public slots:
  void run();

 private:
  void encode_queued_audio();

  shared_s shared_;
  const bool audio_enabled_;
};

}  // namespace core::rec
