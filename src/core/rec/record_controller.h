// Runs one recording at a time: opens the encoder's file, takes video frames and audio blocks
// from the threads that produce them into two bounded queues, encodes them on its own encode
// thread, reports the state and the elapsed time, and turns encoder failures into error signals.
// Everything but on_frame and on_audio_frame belongs to the GUI thread.
#pragma once

#include "core/av/audio_frame.h"
#include "core/av/video_frame.h"
#include "core/rec/audio_block_queue.h"
#include "core/rec/ffmpeg_encoder.h"
#include "core/rec/frame_queue.h"
#include "core/rec/record_types.h"

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>

namespace core::rec {

class record_encode_worker;

class record_controller : public QObject {
  Q_OBJECT

 public:
  explicit record_controller(QObject *parent = nullptr);
  ~record_controller() override;

  // 0 when the file is open and encoding runs, else an error code. A running recording is
  // finished first.
  int start_recording(const QString &path, record_format_e format, int width, int height, int fps,
                      const record_audio_config_s &audio);
  // Blocks until the file is finished; 0, or the code of a failed finish.
  int stop_recording();
  int pause_recording();
  int resume_recording();

  qint64 duration_ms() const { return encoder_.duration_ms(); }
  record_state_e state() const { return state_; }
  // The encoder, for its output seam.
  ffmpeg_encoder &encoder() { return encoder_; }

 signals:
  void state_changed(core::rec::record_state_e state);
  void duration_changed(qlonglong ms);
  void error_occurred(int code, QString msg);

 public slots:
  // Queue a frame or a sound block while recording (not paused); dropped otherwise. Safe from
  // any thread: the pipeline's and the capture's threads call them directly.
  void on_frame(core::av::video_frame_s frame);
  void on_audio_frame(core::av::audio_frame_s frame);

 private:
  void make_worker(bool audio_enabled);
  void on_encode_error(int code, const QString &msg);
  // Serves the GUI thread's events while waiting, polling every 10 ms or when wake's connection
  // fires; true when done() held in time.
  using wake_fn = std::function<QMetaObject::Connection(QEventLoop &)>;
  static bool wait_serving_events(int timeout_ms, const std::function<bool()> &done, const wake_fn &wake = {});
  void shutdown();
  // Starts or stops taking frames (and, with audio enabled, sound blocks).
  void take_input(bool on);

  ffmpeg_encoder encoder_;
  av::frame_queue video_queue_{4};
  // Sound comes in blocks of 10 to 50 ms, several to a picture, and the encode thread takes them
  // once per picture: the list holds a second of the smallest blocks, so a picture that is slow
  // to encode costs no sound.
  audio_block_queue audio_queue_{100};
  record_state_e state_ = record_state_e::idle;
  QTimer duration_timer_;
  QThread encode_thread_;
  record_encode_worker *worker_ = nullptr;
  std::atomic<bool> accepting_{false};
  std::atomic<bool> worker_busy_{false};
  std::atomic<bool> run_pending_{false};
  // What on_frame and on_audio_frame take now; set only on the GUI thread.
  std::atomic<bool> taking_video_{false};
  std::atomic<bool> taking_audio_{false};
  bool encoder_wedged_ = false;
  bool stopping_ = false;
  bool audio_enabled_ = false;
};

}  // namespace core::rec
