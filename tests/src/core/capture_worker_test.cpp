// The capture worker on a plain thread with a plain listener, over the device host's sources:
// the test pattern with sound, MJPEG and H.264 clips made by the real encoders, failing and
// blocking opens, stop and unplug; and its conversion to RGBA for every size and pixel format a
// camera of the sample scenario offers, into a buffer that ends where memory ends.
#include "core/capture/ffmpeg_capture_worker.h"
#include "core/capture/rgba_conversion.h"
#include "core/errors/error_code.h"
#include "guarded_buffer.h"
#include "host_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace core::av;
using core_test::c614;
using core_test::host_fixture;

// Records what the worker reports from its thread so that the test thread can wait for it and
// inspect it. One mutex guards all the records, and the condition variable wakes the waiting test
// when a frame, a sound block or the end of the run comes in. The callbacks with empty bodies are
// not needed by these tests. Failures and the end of a run arrive through the worker's signals,
// which the fixture below connects to failed and finished.
class recording_listener : public capture_event_listener_i {
 public:
  void on_capture_starting() override {}
  // Takes over the frame's data by moving it. The notification is sent with the lock held, so a
  // woken test goes on once this function has returned.
  void on_video_frame(video_frame_s &&frame) override {
    std::lock_guard<std::mutex> hold(lock_);
    frames_.push_back(std::move(frame));
    changed_.notify_all();
  }
  void on_audio_frame(audio_frame_s &&frame) override {
    std::lock_guard<std::mutex> hold(lock_);
    blocks_.push_back(std::move(frame));
    changed_.notify_all();
  }
  // Does not notify: a test waiting on the opened fields alone would be checked again only at the
  // next frame, block or finish, or at its timeout. The tests wait for frames and read these
  // fields afterwards.
  void on_capture_opened(QSize resolution, int frame_rate) override {
    std::lock_guard<std::mutex> hold(lock_);
    opened_size_ = resolution;
    opened_fps_ = frame_rate;
    ++opened_;
  }
  void on_capture_closed() override {}
  void on_format_changed(QSize, int) override {}
  void on_reopen_opened() override {}
  void on_reopen_failed(int, const QString &) override {}
  void on_capture_error(int, const QString &) override {}
  void on_capture_finished() override {}

  // Does not notify either; the tests wait for the finish and then look at the failures.
  void failed(int code, const QString &msg) {
    std::lock_guard<std::mutex> hold(lock_);
    failures_.push_back({code, msg});
  }
  void finished() {
    std::lock_guard<std::mutex> hold(lock_);
    ++finished_;
    changed_.notify_all();
  }

  // The condition is evaluated with the lock held, so it may read the records directly but must
  // not lock again: the mutex is not recursive. The result is false if the condition still does
  // not hold when the time is up.
  template <typename P>
  bool wait(P ready, int timeout_ms = 5000) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return ready(); });
  }

  // While a run is going, a test holds this lock to read the records. Once the thread is joined,
  // they can be read without it.
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<video_frame_s> frames_;
  std::vector<audio_frame_s> blocks_;
  std::vector<std::pair<int, QString>> failures_;
  QSize opened_size_;
  int opened_fps_ = 0;
  int opened_ = 0;
  int finished_ = 0;
};

// Runs one worker on a std::thread, without a Qt event loop on either side. A test calls run,
// waits on the listener, and then either stops the run or lets it end. The listener is declared
// before the worker that keeps a pointer to it, so it is destroyed after it. A test with several
// runs has to join the thread and reset the records between them.
class capture_worker : public host_fixture {
 protected:
  void SetUp() override {
    host_fixture::SetUp();
    worker_ = std::make_unique<ffmpeg_capture_worker>(&listener_);
    // The worker object belongs to the test thread but emits from the capture thread. An automatic
    // connection would queue the call for an event loop that never runs here, so the call has to
    // be direct.
    QObject::connect(
        worker_.get(), &ffmpeg_capture_worker::capture_failed, worker_.get(),
        [this](int code, const QString &msg) { listener_.failed(code, msg); }, Qt::DirectConnection);
    QObject::connect(
        worker_.get(), &ffmpeg_capture_worker::finished, worker_.get(), [this] { listener_.finished(); },
        Qt::DirectConnection);
  }

  // A failed assertion leaves the test body early with the thread still running, and destroying a
  // joinable std::thread ends the whole program. Locks held by the test body are released by now,
  // so the worker's callbacks can finish.
  void TearDown() override {
    if (thread_.joinable()) {
      worker_->request_stop();
      thread_.join();
    }
  }

  // The lambda copies its arguments, since the caller's may be temporaries that are gone when the
  // thread starts. An earlier thread must have been joined: assigning over a joinable std::thread
  // terminates the program.
  void run(const platform::camera_device_info_s &camera, QSize size, int fps, audio_cap_config_s audio = {}) {
    cap_config_s config;
    config.resolution = size;
    config.frame_rate = fps;
    thread_ = std::thread([this, camera, config, audio] { worker_->run_capture(camera, config, audio); });
  }

  // Asks the run to stop and returns how long the thread took to end. A stop is prompt by design
  // (well under two seconds); the bound a test asserts leaves room for a busy machine and only
  // tells a stop that works from one that waits for the source.
  static constexpr qint64 stop_bound_ms = 10000;
  // After the join, everything the worker wrote is visible here, so callers may read the records
  // without the lock. They must not hold the lock during the call, or a callback waiting for it
  // would block the join for good.
  qint64 stop_and_join() {
    QElapsedTimer timer;
    timer.start();
    worker_->request_stop();
    thread_.join();
    return timer.elapsed();
  }

  // Waits up to five seconds for the end. The count has to be back at zero before another run, or
  // the previous finish would satisfy this at once.
  bool ended() {
    return listener_.wait([this] { return listener_.finished_ > 0; });
  }

  recording_listener listener_;
  std::unique_ptr<ffmpeg_capture_worker> worker_;
  std::thread thread_;
};

// R, G, B of pixel (x, y).
std::array<int, 3> pixel(const video_frame_s &frame, int x, int y) {
  // The row offset is computed in 64 bits on 64-bit targets. With a stride of 1280, pixel (8, 120)
  // starts at byte 120 * 1280 + 8 * 4 = 153632.
  const auto *p =
      reinterpret_cast<const uint8_t *>(frame.data.constData()) + static_cast<qsizetype>(y) * frame.stride + x * 4;
  return {p[0], p[1], p[2]};
}

TEST_F(capture_worker, plays_the_first_scenario_format_with_sound_and_stops_in_time) {
  run(c614(), QSize(-1, -1), 0, core_test::microphone_on());
  // Pictures and sound arrive independently, so both counts are part of one condition.
  ASSERT_TRUE(listener_.wait([this] { return listener_.frames_.size() >= 3 && listener_.blocks_.size() >= 5; }));
  {
    // The lock lives in a block of its own because the stop below joins the thread, which may be
    // waiting for this lock in a callback.
    std::lock_guard<std::mutex> hold(listener_.lock_);
    EXPECT_EQ(listener_.opened_size_, QSize(1920, 1080));
    EXPECT_EQ(listener_.opened_fps_, 30);
    for (size_t i = 0; i < 3; ++i) {
      const video_frame_s &frame = listener_.frames_[i];
      EXPECT_EQ(frame.width, 1920);
      EXPECT_EQ(frame.height, 1080);
      EXPECT_EQ(frame.stride, 1920 * 4);
      EXPECT_EQ(frame.format, 1);
      // The padding follows the last row and is not spread over the rows: 8294400 bytes of pixels,
      // then the extra room.
      EXPECT_EQ(frame.data.size(), 1920 * 1080 * 4 + frame_padding);
      EXPECT_GT(frame.encoded_size, 0);
      EXPECT_TRUE(is_valid_frame(frame));
      if (i > 0) {
        // One frame at 30 per second lasts 33333 microseconds; the tolerance covers timestamps
        // rounded to a coarser time base.
        EXPECT_NEAR(frame.timestamp_us - listener_.frames_[i - 1].timestamp_us, 33333, 1000);
      }
    }
    for (const audio_frame_s &block : listener_.blocks_) {
      EXPECT_EQ(block.sample_rate, 48000);
      EXPECT_EQ(block.channels, 1);
      EXPECT_GT(block.samples, 0);
      // Two bytes per sample with a single channel. The samples field counts per channel, as the
      // stereo test shows with its second factor of 2.
      EXPECT_EQ(block.data.size(), block.samples * 2);
    }
  }
  EXPECT_LT(stop_and_join(), stop_bound_ms);
  EXPECT_EQ(listener_.finished_, 1);
  EXPECT_TRUE(listener_.failures_.empty());
}

TEST_F(capture_worker, delivers_the_requested_size_and_rate_in_the_requested_sound_format) {
  audio_cap_config_s audio = core_test::microphone_on();
  audio.sample_rate = 44100;
  audio.channels = 2;
  run(c614(), QSize(640, 480), 15, audio);
  ASSERT_TRUE(listener_.wait([this] { return listener_.frames_.size() >= 2 && listener_.blocks_.size() >= 3; }));
  // Held to the end of the body and released before TearDown joins the thread.
  std::lock_guard<std::mutex> hold(listener_.lock_);
  EXPECT_EQ(listener_.opened_size_, QSize(640, 480));
  EXPECT_EQ(listener_.opened_fps_, 15);
  EXPECT_EQ(listener_.frames_[0].width, 640);
  // At 15 frames per second the distance is 1000000 / 15 = 66667 microseconds, so a source left at
  // 30 would fail here.
  EXPECT_NEAR(listener_.frames_[1].timestamp_us - listener_.frames_[0].timestamp_us, 66667, 1000);
  const audio_frame_s &block = listener_.blocks_[1];
  EXPECT_EQ(block.sample_rate, 44100);
  EXPECT_EQ(block.channels, 2);
  EXPECT_EQ(block.data.size(), block.samples * 2 * 2);
}

TEST_F(capture_worker, decodes_mjpeg_and_h264_clips_into_rgba_frames_with_their_timestamps) {
  struct case_s {
    const char *file;
    mediagen::codec_e codec;
    bool junk_first;  // no pixel format before decoding: the MJPEG fallback, then the rebuild
  };
  const case_s cases[] = {
      {"clip_mjpeg.mkv", mediagen::codec_e::mjpeg, false},
      {"clip_h264.mkv", mediagen::codec_e::h264, false},
      {"clip_mjpeg_unannounced.mkv", mediagen::codec_e::mjpeg, true},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.file);
    mediagen::clip_s clip;
    clip.codec = c.codec;
    clip.width = 320;
    clip.height = 240;
    clip.fps = 30;
    clip.frames = 20;
    clip.leading_junk_packet = c.junk_first;
    play_clip(core_test::c614_path, c.file, clip, !c.junk_first);
    // No thread is running between two cases, so the records are reset without the lock.
    listener_.frames_.clear();
    listener_.finished_ = 0;
    run(c614(), QSize(-1, -1), 0);
    // The clip ends the run as a read error does: finished without a failure.
    ASSERT_TRUE(ended());
    // The finish is signalled from inside the thread, which may still be returning. It has to be
    // joined before the next case starts another.
    thread_.join();
    std::lock_guard<std::mutex> hold(listener_.lock_);
    EXPECT_TRUE(listener_.failures_.empty());
    // A stream with codec extra data (H.264 here) is flushed once after it was analysed, so the
    // pictures read during the analysis are skipped; the rest arrive in order up to the last one.
    const size_t count = listener_.frames_.size();
    // MJPEG pictures must all arrive; the lower bound of 10 below therefore matters for H.264
    // alone.
    if (c.codec == mediagen::codec_e::mjpeg) {
      ASSERT_EQ(count, 20u);
    }
    ASSERT_GE(count, 10u);
    // The missing pictures are taken to be the first ones. If 17 arrive, 3 were skipped, and the
    // first delivered frame must be stamped 3 * 1000000 / 30 = 100000 microseconds.
    const qint64 skipped = 20 - static_cast<qint64>(count);
    // The junk packet takes the first frame time, so in that clip the first picture is expected at
    // 33333 microseconds instead of 0.
    const int first_pts = c.junk_first ? 1 : 0;
    for (size_t i = 0; i < count; ++i) {
      const video_frame_s &frame = listener_.frames_[i];
      EXPECT_EQ(frame.width, 320);
      EXPECT_EQ(frame.stride, 1280);
      EXPECT_EQ(frame.format, 1);
      EXPECT_GT(frame.encoded_size, 0);
      EXPECT_NEAR(frame.timestamp_us, (static_cast<qint64>(i) + skipped + first_pts) * 1000000 / 30, 1000);
    }
    const video_frame_s &first = listener_.frames_[0];
    // Luma ramp left to right; blue difference below neutral at the top and above it at the bottom.
    EXPECT_LT(pixel(first, 8, 120)[1] + 40, pixel(first, 200, 120)[1]);
    // A low blue difference makes blue weaker than red, a high one stronger. With red and blue
    // swapped in the output, both comparisons would turn round.
    auto top = pixel(first, 160, 0), bottom = pixel(first, 160, 239);
    EXPECT_LT(top[2] + 20, top[0]);
    EXPECT_GT(bottom[2], bottom[0] + 20);
  }
}

TEST_F(capture_worker, maps_open_failures_to_their_codes) {
  struct case_s {
    const char *source;
    int code;
  };
  // Busy, denied and I/O faults share one code, while an unknown input format and a file that does
  // not exist are told apart.
  const case_s cases[] = {
      {"fault busy\n", core::video_device_busy},
      {"fault denied\n", core::video_device_busy},
      {"fault io\n", core::video_device_busy},
      {"fault other\n", core::video_device_open_failed},
      {"format nosuch\ninput x\n", core::capture_start_failed},
      {"format \ninput /nonexistent/clip.mkv\n", core::video_device_open_failed},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.source);
    set_source(core_test::c614_path, c.source);
    // Exactly one failure is required per case, so those of the previous case must go.
    listener_.failures_.clear();
    listener_.finished_ = 0;
    run(c614(), QSize(-1, -1), 0);
    ASSERT_TRUE(ended());
    thread_.join();
    ASSERT_EQ(listener_.failures_.size(), 1u);
    EXPECT_EQ(listener_.failures_[0].first, c.code);
    EXPECT_EQ(listener_.failures_[0].second, core::error_message(c.code));
    // This count is not reset between the cases: it has to stay zero over all of them.
    EXPECT_EQ(listener_.opened_, 0);
  }
}

TEST_F(capture_worker, fails_with_1002_for_a_camera_the_host_does_not_have) {
  platform::camera_device_info_s camera = c614();
  // The name stays that of the sample camera, so a worker that looked the device up by name would
  // find it and fail this test.
  camera.device_path = QStringLiteral("\\\\?\\usb#vid_0000&pid_0000#none");
  run(camera, QSize(-1, -1), 0);
  ASSERT_TRUE(ended());
  ASSERT_EQ(listener_.failures_.size(), 1u);
  EXPECT_EQ(listener_.failures_[0].first, core::video_device_open_failed);
}

TEST_F(capture_worker, retries_without_sound_when_the_camera_cannot_open_with_it) {
  set_source(core_test::c614_path, "fault sound_busy\n");
  run(c614(), QSize(640, 480), 30, core_test::microphone_on());
  // Pictures arriving although sound was asked for show that the second attempt, without it,
  // succeeded. The checks below add that the first attempt was not reported as a failure and that
  // no sound came.
  ASSERT_TRUE(listener_.wait([this] { return listener_.frames_.size() >= 5; }));
  stop_and_join();
  EXPECT_TRUE(listener_.failures_.empty());
  EXPECT_TRUE(listener_.blocks_.empty());
  EXPECT_EQ(listener_.opened_size_, QSize(640, 480));
}

TEST_F(capture_worker, an_open_that_blocks_ends_when_stopped) {
  set_source(core_test::c614_path, "fault block\n");
  run(c614(), QSize(-1, -1), 0);
  // This wait is meant to time out: after 300 ms the open must still be blocking, otherwise the
  // stop below would not be tested against it.
  EXPECT_FALSE(listener_.wait([this] { return listener_.finished_ > 0; }, 300));
  EXPECT_LT(stop_and_join(), stop_bound_ms);
  // An interrupted open counts as a failed one, unlike a stop during a running capture, which
  // leaves no failure.
  ASSERT_EQ(listener_.failures_.size(), 1u);
  EXPECT_EQ(listener_.failures_[0].first, core::video_device_open_failed);
  EXPECT_EQ(listener_.finished_, 1);
}

TEST_F(capture_worker, unplugging_the_camera_ends_the_run_without_a_failure) {
  run(c614(), QSize(640, 480), 30);
  // Unplugging before the first picture could hit the open instead, which reports a failure.
  ASSERT_TRUE(listener_.wait([this] { return !listener_.frames_.empty(); }));
  ASSERT_EQ(devhost_command({"--unplug", core_test::c614_name.toStdString()}), 0);
  ASSERT_TRUE(ended());
  EXPECT_TRUE(listener_.failures_.empty());
}

TEST_F(capture_worker, delivers_the_portrait_size_with_room_after_the_last_row) {
  // 1080 pixels a row: the converter writes whole vectors, 32 bytes past the row's last pixel.
  run(core_test::d473(), QSize(1080, 1920), 30);
  ASSERT_TRUE(listener_.wait([this] { return listener_.frames_.size() >= 3; }));
  stop_and_join();
  std::lock_guard<std::mutex> hold(listener_.lock_);
  EXPECT_TRUE(listener_.failures_.empty());
  for (const video_frame_s &frame : listener_.frames_) {
    EXPECT_EQ(frame.width, 1080);
    EXPECT_EQ(frame.height, 1920);
    EXPECT_EQ(frame.stride, 1080 * 4);
    // The rows stay packed at 4320 bytes, so the extra room lies after the last row alone.
    EXPECT_EQ(frame.data.size(), 1080 * 1920 * 4 + frame_padding);
    // The picture has to start on a 16-byte boundary, as aligned vector instructions require.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(frame.data.constData()) % 16, 0u);
  }
}

struct offered_picture_s {
  int width;
  int height;
  AVPixelFormat format;
};

// Every size the sample scenario's cameras offer, in every pixel format its subtype decodes to,
// and in the device host's own test picture (planar 4:2:0 whatever the subtype).
std::vector<offered_picture_s> offered_pictures() {
  QFile file(QStringLiteral(DEVHOST_SAMPLE_SCENARIO));
  // The empty list does not pass unnoticed: the test asks for at least 15 pictures before it loops
  // over them.
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QJsonArray cameras = QJsonDocument::fromJson(file.readAll()).object().value("cameras").toArray();
  std::vector<offered_picture_s> pictures;
  // Cameras share many formats, so a combination of size and pixel format already in the list is
  // not added again.
  auto add = [&](int width, int height, AVPixelFormat format) {
    for (const auto &p : pictures) {
      if (p.width == width && p.height == height && p.format == format) return;
    }
    pictures.push_back({width, height, format});
  };
  for (const auto &camera : cameras) {
    for (const auto &entry : camera.toObject().value("formats").toArray()) {
      const QJsonObject format = entry.toObject();
      const int width = format.value("width").toInt();
      const int height = format.value("height").toInt();
      const QString subtype = format.value("subtype").toString();
      // A JPEG stream may carry its chroma at half or at full vertical resolution, so both layouts
      // are tried.
      if (subtype == "MJPG") {
        add(width, height, AV_PIX_FMT_YUVJ422P);
        add(width, height, AV_PIX_FMT_YUVJ420P);
      } else if (subtype == "YUY2") {
        add(width, height, AV_PIX_FMT_YUYV422);
      } else if (subtype == "NV12") {
        add(width, height, AV_PIX_FMT_NV12);
      }
      // Added for each entry, even one whose subtype matched none of the branches above.
      add(width, height, AV_PIX_FMT_YUV420P);
    }
  }
  return pictures;
}

// A picture of light grey: luma 200, both chroma at their middle.
AVFrame *grey_picture(const offered_picture_s &p) {
  // The caller owns the returned frame and releases it with av_frame_free; null means that its
  // buffers could not be allocated.
  AVFrame *frame = av_frame_alloc();
  frame->format = p.format;
  frame->width = p.width;
  frame->height = p.height;
  if (av_frame_get_buffer(frame, 0) < 0) {
    av_frame_free(&frame);
    return nullptr;
  }
  // This format interleaves luma and chroma in one plane, two bytes per pixel: luma on even bytes,
  // chroma on odd ones. Filling the plane with a single value, as below, would tint the picture.
  if (p.format == AV_PIX_FMT_YUYV422) {
    for (int y = 0; y < p.height; ++y) {
      uint8_t *row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
      for (int x = 0; x < p.width * 2; x += 2) {
        row[x] = 200;
        row[x + 1] = 128;
      }
    }
    return frame;
  }
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(p.format);
  for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
    // Chroma planes can have fewer rows than the picture: with 4:2:0 a height of 1080 gives 540,
    // with 4:2:2 it stays 1080. The shift rounds up, so an odd height keeps its last chroma row.
    const int rows = plane == 0 ? p.height : AV_CEIL_RSHIFT(p.height, desc->log2_chroma_h);
    // Fills the whole line size, alignment bytes included, so that vector reads past the visible
    // width meet the same grey.
    std::memset(frame->data[plane], plane == 0 ? 200 : 128, static_cast<size_t>(frame->linesize[plane]) * rows);
  }
  return frame;
}

TEST(rgba_conversion, every_offered_size_and_pixel_format_fits_the_delivered_buffer) {
  const std::vector<offered_picture_s> pictures = offered_pictures();
  // Without this bound, a scenario that could not be read or lists hardly anything would pass with
  // nothing converted.
  ASSERT_GE(pictures.size(), 15u) << "the scenario lists every camera's formats";
  bool portrait = false;
  for (const offered_picture_s &p : pictures) {
    SCOPED_TRACE(testing::Message() << p.width << "x" << p.height << " " << av_get_pix_fmt_name(p.format));
    portrait = portrait || (p.width == 1080 && p.height == 1920);
    AVFrame *source = grey_picture(p);
    ASSERT_NE(source, nullptr);
    SwsContext *converter = make_rgba_converter(p.width, p.height, p.format);
    ASSERT_NE(converter, nullptr);
    const qsizetype bytes = rgba_frame_bytes(p.width, p.height);
    ASSERT_GE(bytes, static_cast<qsizetype>(p.width) * p.height * 4);
    // Exactly as large as a delivered frame, with inaccessible memory right behind it. A converter
    // that writes past the end then crashes the test instead of silently damaging other data.
    core_test::guarded_buffer out(static_cast<size_t>(bytes));
    ASSERT_NE(out.data(), nullptr);
    // The result is the number of rows written, so a partial conversion fails here.
    EXPECT_EQ(convert_to_rgba(converter, source, p.width, p.height, out.data()), p.height);
    // The last pixel of the last row (stride width x 4) is the grey of the picture.
    const uint8_t *last = out.data() + (static_cast<qsizetype>(p.height) * p.width - 1) * 4;
    // Neutral chroma must give nearly equal channels. Luma 200 becomes 200 in full range and about
    // (200 - 16) * 255 / 219 = 214 in limited range, so the bound of 180 holds for both.
    EXPECT_NEAR(last[0], last[1], 3);
    EXPECT_NEAR(last[1], last[2], 3);
    EXPECT_GT(last[0], 180);
    // None of the source formats has an alpha channel; the converter must fill it in as opaque.
    EXPECT_EQ(last[3], 255);
    sws_freeContext(converter);
    av_frame_free(&source);
  }
  // Keeps the size whose row length is the awkward one from dropping out of the scenario
  // unnoticed.
  EXPECT_TRUE(portrait) << "the D473's 1080 x 1920 is among the sizes";
}

}  // namespace
