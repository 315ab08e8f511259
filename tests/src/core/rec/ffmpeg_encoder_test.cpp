// The recording encoder on short synthetic clips: what the opened codecs carry, what the written
// files hold per container, the shared audio/video timeline, failures under the muxer and frames
// of another size or format than the file's.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <atomic>
#include <mutex>
#include <thread>
#include <string>

#include <sys/stat.h>

#include "core/errors/error_code.h"
#include "core/rec/ffmpeg_encoder.h"
#include "encoder_test_media.h"
#include "guarded_buffer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace {

using core::rec::ffmpeg_encoder;
using core::rec::record_format_e;

// Shared by the generated sound and the encoder settings, so sample counts in the tests convert
// directly: 48 samples are one millisecond.
constexpr int sample_rate = 48000;
constexpr int64_t start_us = 5'000'000;  // capture timestamps do not start at zero

// Messages of the encoder's logging category, collected while a test runs.
class encoder_log {
 public:
  // Clears what an earlier test left behind, since the list is static and outlives each object.
  // Only one instance may be alive at a time, as they would share the list and the handler.
  encoder_log() {
    std::lock_guard hold(lock());
    lines().clear();
    previous_ = qInstallMessageHandler(&encoder_log::handle);
  }
  ~encoder_log() { qInstallMessageHandler(previous_); }
  QStringList collected() const {
    std::lock_guard hold(lock());
    return lines();
  }
  bool contains(const QString &text) const { return !collected().filter(text).isEmpty(); }

 private:
  // The mutex and the list are function-local statics because Qt takes a plain function as message
  // handler, which has no object to reach them through. The lock is needed because messages can
  // come from any thread.
  static std::mutex &lock() {
    static std::mutex m;
    return m;
  }
  static QStringList &lines() {
    static QStringList l;
    return l;
  }
  static void handle(QtMsgType, const QMessageLogContext &context, const QString &message) {
    // Messages of other categories are dropped here and not passed on to the previous handler, so
    // they do not show while a test collects.
    if (!context.category || std::string(context.category) != "vistorcam.recorder.ffmpeg_encoder") return;
    std::lock_guard hold(lock());
    lines().append(message);
  }
  QtMessageHandler previous_ = nullptr;
};

// The muxer's bytes go to the real file; fill_disk makes every later byte write fail as a full
// disk does, fail_packets_of makes the packet writes of one stream fail.
class failing_output final : public core::rec::mux_output_i {
 public:
  // Opens the file and gives the muxer an AVIO context whose callbacks lead back to this object.
  // The object therefore has to outlive the context, and close must run before the file handle
  // goes away.
  int open(AVIOContext **io, const QByteArray &path) override {
    file_ = std::fopen(path.constData(), "wb");
    if (!file_) return AVERROR(errno);
    constexpr int buffer_size = 4096;
    auto *buffer = static_cast<unsigned char *>(av_malloc(buffer_size));
    *io = avio_alloc_context(buffer, buffer_size, 1, this, nullptr, &failing_output::write, &failing_output::seek);
    return *io ? 0 : AVERROR(ENOMEM);
  }
  // The order matters: the flush still writes through file_, the error has to be read before the
  // context is freed, and the file is closed last. A write that failed earlier is also reported
  // here, because the context keeps its error.
  int close(AVIOContext **io) override {
    avio_flush(*io);
    const int error = (*io)->error;
    // The buffer is freed through the context because FFmpeg may have replaced the one allocated
    // in open, and avio_context_free does not release it.
    av_freep(&(*io)->buffer);
    avio_context_free(io);
    std::fclose(file_);
    file_ = nullptr;
    return error;
  }
  int write_packet(AVFormatContext *format, AVPacket *packet) override {
    if (failing_stream_ >= 0 && packet->stream_index == failing_stream_) {
      // av_interleaved_write_frame takes over the packet's reference even when it fails. The
      // simulated failure does the same, so the caller finds a blank packet either way.
      av_packet_unref(packet);
      return AVERROR(ENOSPC);
    }
    return av_interleaved_write_frame(format, packet);
  }
  // Bytes still waiting in the AVIO buffer are lost as well, because they reach the write callback
  // only after the flag is set.
  void fill_disk() { full_ = true; }
  void fail_packets_of(int stream_index) { failing_stream_ = stream_index; }

 private:
  // A short write counts as a failure, so the muxer never takes a partly written buffer for a
  // complete one.
  static int write(void *opaque, uint8_t *bytes, int size) {
    auto *self = static_cast<failing_output *>(opaque);
    if (self->full_) return AVERROR(ENOSPC);
    return std::fwrite(bytes, 1, static_cast<size_t>(size), self->file_) == static_cast<size_t>(size) ? size
                                                                                                      : AVERROR(EIO);
  }
  static int64_t seek(void *opaque, int64_t offset, int whence) {
    auto *self = static_cast<failing_output *>(opaque);
    // FFmpeg asks for the file size through the seek callback; this must answer without moving the
    // position. The stdio buffer is flushed first, or fstat would miss the bytes still held in it.
    if (whence & AVSEEK_SIZE) {
      std::fflush(self->file_);
      struct stat st {};
      return fstat(fileno(self->file_), &st) == 0 ? st.st_size : AVERROR(EIO);
    }
    // AVSEEK_FORCE is FFmpeg's own flag and means nothing to fseeko, so it is masked out.
    if (fseeko(self->file_, offset, whence & ~AVSEEK_FORCE) != 0) return AVERROR(EIO);
    return ftello(self->file_);
  }

  FILE *file_ = nullptr;
  bool full_ = false;
  // Index of the stream whose packets fail; -1 lets all of them through.
  int failing_stream_ = -1;
};

// Gives each test a temporary folder that is removed with the fixture. GoogleTest builds a new
// fixture per test, so tests may reuse file names.
class encoder_test : public testing::Test {
 protected:
  QString path(const char *name) const { return dir_.filePath(QString::fromLatin1(name)); }

  // seconds of moving pictures at fps, each followed by the sound blocks that fall before the next
  // picture (1024 samples each), sound starting audio_delay_us after the first picture.
  static void record(ffmpeg_encoder &encoder, int seconds, int fps, int width, int height, int channels,
                     int64_t audio_delay_us = 0) {
    const int frames = seconds * fps;
    int64_t sample = 0;
    for (int i = 0; i < frames; ++i) {
      const int64_t t = start_us + int64_t{i} * 1'000'000 / fps;
      ASSERT_EQ(encoder.encode_video_frame(enc_test::moving_picture(width, height, 1, i, t)), 0) << "frame " << i;
      if (channels == 0) continue;
      const int64_t next = start_us + int64_t{i + 1} * 1'000'000 / fps;
      for (;;) {
        const int64_t at = start_us + audio_delay_us + sample * 1'000'000 / sample_rate;
        // The delay is taken off the sample total so that sound and pictures end together. With 2
        // seconds and a 400,000 us delay this is 96,000 - 19,200 = 76,800 samples, exactly 75
        // blocks.
        const int64_t end_sample = int64_t{seconds} * sample_rate - audio_delay_us * sample_rate / 1'000'000;
        // The block that crosses the next picture's time is held for the next round. At 10 fps the
        // first picture is followed by five blocks, at 0 to 85,333 us; the sixth would start at
        // 106,666 us, past the picture at 100,000.
        if (at >= next || sample >= end_sample) break;
        ASSERT_EQ(encoder.encode_audio(enc_test::tone(sample_rate, channels, 1024, sample, at)), 0);
        sample += 1024;
      }
    }
  }

  QTemporaryDir dir_;
};

// One row of the container table: the format to record, the encoders expected while the file is
// open and the codecs expected when it is read back. The name doubles as file name and test name.
struct container_case_s {
  const char *name;
  record_format_e format;
  const char *demuxer;
  const char *video_codec;
  const char *video_encoder;
  const char *audio_codec;
  const char *audio_encoder;
};

// GoogleTest finds this by argument lookup and prints the name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const container_case_s &c, std::ostream *os) { *os << c.name; }

class encoder_container_test : public encoder_test, public testing::WithParamInterface<container_case_s> {};

TEST_P(encoder_container_test, three_seconds_with_sound_hold_the_table_codecs_gop_and_aligned_durations) {
  const container_case_s &c = GetParam();
  constexpr int fps = 10, width = 320, height = 240, seconds = 3;
  const QString file = path(c.name);
  ffmpeg_encoder encoder;
  ASSERT_EQ(encoder.open(file, c.format, width, height, fps, true, sample_rate, 2), 0);

  // Taken before the file is finished, so it shows the settings the codecs were opened with.
  const core::rec::encoder_info_s info = encoder.info();
  EXPECT_EQ(info.video_encoder.toStdString(), c.video_encoder);
  EXPECT_EQ(info.video_bit_rate, 2'000'000);
  EXPECT_EQ(info.gop_size, 2 * fps);
  EXPECT_EQ(info.max_b_frames, 1);
  EXPECT_EQ(info.audio_encoder.toStdString(), c.audio_encoder);
  EXPECT_EQ(info.audio_bit_rate, 128'000);
  EXPECT_EQ(info.sample_rate, sample_rate);
  EXPECT_EQ(info.channels, 2);

  record(encoder, seconds, fps, width, height, 2);
  ASSERT_EQ(encoder.finish(), 0);
  EXPECT_FALSE(encoder.is_open());

  const enc_test::file_probe_s probe = enc_test::probe_file(file);
  ASSERT_TRUE(probe.opened);
  // A substring search, because FFmpeg's demuxer for this family carries one comma-separated name
  // that lists both mov and mp4.
  EXPECT_NE(probe.container.find(c.demuxer), std::string::npos) << probe.container;
  EXPECT_EQ(probe.video.codec, c.video_codec);
  EXPECT_EQ(probe.video.pixel_format, "yuv420p");
  EXPECT_EQ(probe.video.width, width);
  EXPECT_EQ(probe.video.height, height);
  EXPECT_EQ(probe.video.packets, seconds * fps);
  std::vector<int> key_frames;
  const std::vector<enc_test::decoded_picture_s> pictures = enc_test::decode_pictures(file);
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (pictures[i].key) key_frames.push_back(static_cast<int>(i));
  }
  EXPECT_EQ(pictures.size(), static_cast<size_t>(seconds * fps));
  // 30 pictures with a group of 20 give key frames at 0 and 20. This relies on the generated clip
  // having no scene cut, which could place further key frames.
  EXPECT_EQ(key_frames, (std::vector<int>{0, 2 * fps}));
  if (std::string(c.video_encoder) == "libx264") {
    EXPECT_EQ(probe.video.profile, FF_PROFILE_H264_MAIN);
    // The trailing space in each search text keeps a longer number such as 200 from matching.
    EXPECT_NE(probe.x264_options.find("keyint=20 "), std::string::npos) << probe.x264_options;
    EXPECT_NE(probe.x264_options.find("bframes=1 "), std::string::npos) << probe.x264_options;
    EXPECT_NE(probe.x264_options.find("crf=23.0 "), std::string::npos) << probe.x264_options;
  } else {
    EXPECT_TRUE(probe.x264_options.empty());
  }
  EXPECT_EQ(probe.audio.codec, c.audio_codec);
  EXPECT_EQ(probe.audio.sample_rate, sample_rate);
  EXPECT_EQ(probe.audio.channels, 2);
  if (std::string(c.audio_codec) == "aac") {
    EXPECT_EQ(probe.audio.profile, FF_PROFILE_AAC_LOW);
  } else {
    EXPECT_EQ(probe.audio.bit_rate, 128'000);
  }
  // The tolerance leaves room for whole codec frames. The sound fed in is 141 blocks of 1024
  // samples, which is 144,384 samples or 3.008 seconds, and a picture lasts 0.1 seconds.
  EXPECT_NEAR(probe.video.end_seconds, seconds, 0.15);
  EXPECT_NEAR(probe.audio.end_seconds, probe.video.end_seconds, 0.15);
}

INSTANTIATE_TEST_SUITE_P(
    containers, encoder_container_test,
    testing::Values(container_case_s{"mp4", record_format_e::mp4, "mp4", "h264", "libx264", "aac", "aac"},
                    container_case_s{"mov", record_format_e::mov, "mov", "h264", "libx264", "aac", "aac"},
                    container_case_s{"avi", record_format_e::avi, "avi", "mpeg4", "mpeg4", "mp3", "libmp3lame"}),
    [](const testing::TestParamInfo<container_case_s> &info) { return std::string(info.param.name); });

// Opens each size without sound and without encoding a picture, so it also shows that a file with
// no frames finishes without an error. The group of 50 is two seconds at 25 fps.
TEST_F(encoder_test, opened_video_codec_carries_the_bit_rate_of_its_picture_size) {
  struct size_case_s {
    int width, height;
    int64_t bit_rate;
  };
  for (const size_case_s &s : {size_case_s{3840, 2160, 20'000'000}, size_case_s{1920, 1080, 8'000'000},
                               size_case_s{1280, 720, 4'000'000}, size_case_s{640, 480, 2'000'000}}) {
    ffmpeg_encoder encoder;
    ASSERT_EQ(encoder.open(path("size.mp4"), record_format_e::mp4, s.width, s.height, 25), 0);
    EXPECT_EQ(encoder.info().video_bit_rate, s.bit_rate) << s.width << "x" << s.height;
    EXPECT_EQ(encoder.info().gop_size, 50);
    EXPECT_TRUE(encoder.info().audio_encoder.isEmpty());
    EXPECT_EQ(encoder.finish(), 0);
  }
}

// The group length has to follow the substituted rate, two seconds at 30 fps, and not the zero
// that was passed in.
TEST_F(encoder_test, frame_rate_zero_opens_at_30_fps_with_a_gop_of_60) {
  ffmpeg_encoder encoder;
  ASSERT_EQ(encoder.open(path("fps0.mp4"), record_format_e::mp4, 320, 240, 0), 0);
  EXPECT_EQ(encoder.info().fps, 30);
  EXPECT_EQ(encoder.info().gop_size, 60);
  EXPECT_EQ(encoder.finish(), 0);
}

// The refusal must come before the output file is created, so nothing is left on disk. Afterwards
// encoding a frame and finishing both do nothing and return 0.
TEST_F(encoder_test, three_sound_channels_are_refused_and_leave_nothing_open) {
  ffmpeg_encoder encoder;
  EXPECT_EQ(encoder.open(path("three.mp4"), record_format_e::mp4, 320, 240, 10, true, sample_rate, 3),
            core::video_format_unsupported);
  EXPECT_FALSE(encoder.is_open());
  EXPECT_FALSE(QFile::exists(path("three.mp4")));
  EXPECT_EQ(encoder.encode_video_frame(enc_test::moving_picture(320, 240, 1, 0, start_us)), 0);
  EXPECT_EQ(encoder.finish(), 0);
}

TEST_F(encoder_test, a_file_in_a_missing_folder_gives_2004_and_leaves_nothing_open) {
  ffmpeg_encoder encoder;
  EXPECT_EQ(encoder.open(path("missing/x.mp4"), record_format_e::mp4, 320, 240, 10, true, sample_rate, 2),
            core::file_create_failed);
  EXPECT_FALSE(encoder.is_open());
  EXPECT_EQ(encoder.finish(), 0);
}

// All sizes use the same file name, so the existence check also proves that no earlier case left a
// file behind.
TEST_F(encoder_test, picture_sizes_the_video_encoder_refuses_give_2002_and_leave_nothing_open) {
  struct size_s {
    int width, height;
  };
  for (const size_s &s : {size_s{0, 0}, size_s{-320, 240}, size_s{320, 0}}) {
    ffmpeg_encoder encoder;
    EXPECT_EQ(encoder.open(path("size.mp4"), record_format_e::mp4, s.width, s.height, 10, true, sample_rate, 2),
              core::encoder_open_failed)
        << s.width << "x" << s.height;
    EXPECT_FALSE(encoder.is_open());
    EXPECT_FALSE(QFile::exists(path("size.mp4")));
  }
}

// A timestamp of 0 means none was given. Taken as real times, the five equal values would share
// one frame interval and only the first would be written.
TEST_F(encoder_test, frames_without_timestamps_take_one_frame_slot_each) {
  const QString file = path("untimed.avi");
  ffmpeg_encoder encoder;
  ASSERT_EQ(encoder.open(file, record_format_e::avi, 320, 240, 10), 0);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(encoder.encode_video_frame(enc_test::moving_picture(320, 240, 1, i, 0)), 0);
  ASSERT_EQ(encoder.finish(), 0);
  EXPECT_EQ(enc_test::decode_pictures(file).size(), 5u);
}

// 400 ms at 48,000 Hz are 19,200 samples, which the encoder must insert before the first block so
// that the sound keeps its place against the pictures.
TEST_F(encoder_test, sound_starting_400_ms_late_is_preceded_by_that_much_silence) {
  encoder_log log;
  const QString file = path("late.mp4");
  {
    // The inner scope ends the encoder before the log and the file are examined; the log object is
    // created first and so collects until after that.
    ffmpeg_encoder encoder;
    ASSERT_EQ(encoder.open(file, record_format_e::mp4, 320, 240, 10, true, sample_rate, 1), 0);
    record(encoder, 2, 10, 320, 240, 1, 400'000);
    EXPECT_EQ(encoder.info().silence_filled, 19'200);
    EXPECT_EQ(encoder.info().trimmed, 0);
    ASSERT_EQ(encoder.finish(), 0);
  }
  EXPECT_TRUE(log.contains("audio timeline alignment: silence_filled_samples=19200 trimmed_samples=0"))
      << log.collected().join('\n').toStdString();
  const enc_test::file_probe_s probe = enc_test::probe_file(file);
  EXPECT_NEAR(probe.audio.end_seconds, probe.video.end_seconds, 0.15);
}

TEST_F(encoder_test, sound_overlapping_what_is_written_by_200_ms_is_trimmed_from_its_front) {
  encoder_log log;
  ffmpeg_encoder encoder;
  ASSERT_EQ(encoder.open(path("overlap.mov"), record_format_e::mov, 320, 240, 10, true, sample_rate, 1), 0);
  ASSERT_EQ(encoder.encode_video_frame(enc_test::moving_picture(320, 240, 1, 0, start_us)), 0);
  ASSERT_EQ(encoder.encode_audio(enc_test::tone(sample_rate, 1, 48'000, 0, start_us)), 0);  // one second
  // Starts 200 ms before the written end: 9,600 samples overlap.
  ASSERT_EQ(encoder.encode_audio(enc_test::tone(sample_rate, 1, 12'000, 38'400, start_us + 800'000)), 0);
  EXPECT_EQ(encoder.info().trimmed, 9'600);
  // Now 50,400 samples are written; a 1,000-sample block 200 ms before that lies wholly inside.
  ASSERT_EQ(encoder.encode_audio(enc_test::tone(sample_rate, 1, 1'000, 40'800, start_us + 850'000)), 0);
  // All 1,000 samples of this block are dropped and added to the 9,600 counted before.
  EXPECT_EQ(encoder.info().trimmed, 10'600);
  EXPECT_EQ(encoder.info().silence_filled, 0);
  ASSERT_EQ(encoder.finish(), 0);
  EXPECT_TRUE(log.contains("audio timeline alignment: silence_filled_samples=0 trimmed_samples=10600"))
      << log.collected().join('\n').toStdString();
}

// Within the tolerance blocks are simply joined: nothing is inserted or cut, and finish does not
// log the alignment line at all, not even with zeros.
TEST_F(encoder_test, timing_differences_below_150_ms_are_left_alone) {
  encoder_log log;
  ffmpeg_encoder encoder;
  ASSERT_EQ(encoder.open(path("small.mp4"), record_format_e::mp4, 320, 240, 10, true, sample_rate, 2), 0);
  ASSERT_EQ(encoder.encode_video_frame(enc_test::moving_picture(320, 240, 1, 0, start_us)), 0);
  ASSERT_EQ(encoder.encode_audio(enc_test::tone(sample_rate, 2, 4'800, 0, start_us + 140'000)), 0);  // 140 ms late
  ASSERT_EQ(encoder.encode_audio(enc_test::tone(sample_rate, 2, 4'800, 0, start_us + 150'000)), 0);  // 140 ms early
  ASSERT_EQ(encoder.encode_audio(enc_test::tone(sample_rate, 2, 300, 0, 0)), 0);  // no timestamp: appended
  EXPECT_EQ(encoder.info().silence_filled, 0);
  EXPECT_EQ(encoder.info().trimmed, 0);
  ASSERT_EQ(encoder.finish(), 0);
  EXPECT_FALSE(log.contains("audio timeline alignment"));
}

TEST_F(encoder_test, frames_in_one_frame_interval_or_going_back_write_only_the_first) {
  const QString file = path("interval.mp4");
  ffmpeg_encoder encoder;
  ASSERT_EQ(encoder.open(file, record_format_e::mp4, 320, 240, 10), 0);
  // At 10 fps a frame interval is 100 ms. The offsets 0, 100 and 200 ms open new intervals; 30 and
  // 140 ms fall into ones already used, and 60 ms goes back behind the frame at 100 ms. That
  // leaves three packets.
  for (const int64_t offset : {0, 30'000, 100'000, 140'000, 60'000, 200'000}) {
    ASSERT_EQ(encoder.encode_video_frame(enc_test::moving_picture(320, 240, 1, 0, start_us + offset)), 0);
  }
  ASSERT_EQ(encoder.encode_video_frame(enc_test::moving_picture(320, 240, 1, 0, -1)), 0);  // dropped
  ASSERT_EQ(encoder.finish(), 0);
  EXPECT_EQ(enc_test::probe_file(file).video.packets, 3);
}

// Each bad input differs from a valid one in a single respect: one byte missing from the picture,
// another sample rate, another channel count, or fewer bytes than the sample count needs. Refusing
// them does not spoil the file, which still finishes with 0.
TEST_F(encoder_test, invalid_frames_and_mismatched_sound_blocks_are_refused) {
  ffmpeg_encoder encoder;
  ASSERT_EQ(encoder.open(path("bad.mp4"), record_format_e::mp4, 320, 240, 10, true, sample_rate, 2), 0);
  core::av::video_frame_s frame = enc_test::moving_picture(320, 240, 1, 0, start_us);
  frame.data.truncate(frame.data.size() - 1);
  EXPECT_EQ(encoder.encode_video_frame(frame), core::video_format_unsupported);
  EXPECT_EQ(encoder.encode_audio(enc_test::tone(44'100, 2, 1024, 0, start_us)), core::video_format_unsupported);
  EXPECT_EQ(encoder.encode_audio(enc_test::tone(sample_rate, 1, 1024, 0, start_us)), core::video_format_unsupported);
  core::av::audio_frame_s short_block = enc_test::tone(sample_rate, 2, 1024, 0, start_us);
  short_block.data.truncate(100);
  EXPECT_EQ(encoder.encode_audio(short_block), core::video_format_unsupported);
  EXPECT_EQ(encoder.finish(), 0);
}

class encoder_disk_full_test : public encoder_test, public testing::WithParamInterface<record_format_e> {};

TEST_P(encoder_disk_full_test, disk_filling_up_before_the_trailer_fails_the_finish_with_2003) {
  encoder_log log;
  const QString file = path("full");
  // Shared with the encoder, so the test can switch on the failure after the file has been opened
  // through it.
  auto output = std::make_shared<failing_output>();
  ffmpeg_encoder encoder;
  encoder.set_mux_output(output);
  ASSERT_EQ(encoder.open(file, GetParam(), 320, 240, 10, true, sample_rate, 2), 0);
  record(encoder, 1, 10, 320, 240, 2);
  // Set only after recording, so that the whole clip is accepted and the error first appears in
  // what finish still has to write.
  output->fill_disk();
  EXPECT_EQ(encoder.finish(), core::encode_write_failed);
  EXPECT_FALSE(encoder.is_open());
  EXPECT_TRUE(log.contains("av_write_trailer failed")) << log.collected().join('\n').toStdString();
  // What reached the disk has no index: no player can read it as a recording.
  const enc_test::file_probe_s probe = enc_test::probe_file(file);
  // Either outcome is accepted: the file does not open, or it opens but does not yield the ten
  // recorded pictures.
  EXPECT_FALSE(probe.opened && probe.video.packets == 10);
}

// Supplies the test name suffix. GoogleTest allows only letters, digits and underscores there and
// would otherwise number the cases.
std::string container_name(const testing::TestParamInfo<record_format_e> &info) {
  switch (info.param) {
    case record_format_e::avi: return "avi";
    case record_format_e::mov: return "mov";
    default: return "mp4";
  }
}

INSTANTIATE_TEST_SUITE_P(containers, encoder_disk_full_test,
                         testing::Values(record_format_e::mp4, record_format_e::mov, record_format_e::avi),
                         container_name);

// Packets written during recording go through; only those finish draws out of the sound encoder
// fail. Stream 1 is the sound, as pictures are in stream 0. The file has to be closed in spite of
// the error.
TEST_F(encoder_test, sound_packets_failing_at_the_flush_fail_the_finish_with_5007) {
  auto output = std::make_shared<failing_output>();
  ffmpeg_encoder encoder;
  encoder.set_mux_output(output);
  ASSERT_EQ(encoder.open(path("sound.mp4"), record_format_e::mp4, 320, 240, 10, true, sample_rate, 2), 0);
  record(encoder, 1, 10, 320, 240, 2);
  output->fail_packets_of(1);
  EXPECT_EQ(encoder.finish(), core::audio_encode_write_failed);
  EXPECT_FALSE(encoder.is_open());
}

TEST_F(encoder_test, sound_packets_failing_while_recording_fail_encode_audio_with_5007) {
  auto output = std::make_shared<failing_output>();
  ffmpeg_encoder encoder;
  encoder.set_mux_output(output);
  ASSERT_EQ(encoder.open(path("sound.avi"), record_format_e::avi, 320, 240, 10, true, sample_rate, 2), 0);
  output->fail_packets_of(1);
  int result = 0;
  // Encoders may keep the first blocks back before they deliver a packet, so the error need not
  // come with the first call. The loop allows 20 tries and stops at the first failure. Each block
  // of 1152 samples lasts 24 ms, matching the timestamp step.
  for (int i = 0; i < 20 && result == 0; ++i) {
    result = encoder.encode_audio(enc_test::tone(sample_rate, 2, 1152, i * 1152, start_us + i * 24'000));
  }
  EXPECT_EQ(result, core::audio_encode_write_failed);
  // The failure is not forgotten: finishing after it reports an error too.
  EXPECT_NE(encoder.finish(), 0);
}

TEST_F(encoder_test, frames_of_other_sizes_and_formats_are_scaled_to_the_opened_size_without_reading_past_them) {
  struct input_s {
    int width, height, format;
    uint8_t r, g, b;
  };
  // Each frame's pixels end right before an unreadable page: a read past them crashes the test.
  const input_s inputs[] = {
      {640, 480, core::av::pixel_format_rgba, 255, 0, 0}, {160, 120, core::av::pixel_format_rgb24, 0, 255, 0},
      {320, 240, core::av::pixel_format_bgra, 0, 0, 255}, {333, 247, core::av::pixel_format_rgb24, 255, 255, 255},
      {640, 480, core::av::pixel_format_bgra, 255, 0, 0},
  };
  const QString file = path("resize.mp4");
  ffmpeg_encoder encoder;
  ASSERT_EQ(encoder.open(file, record_format_e::mp4, 320, 240, 10), 0);
  int64_t t = start_us;
  for (const input_s &in : inputs) {
    core::av::video_frame_s frame = enc_test::solid_picture(in.width, in.height, in.format, in.r, in.g, in.b);
    core_test::guarded_buffer guarded(frame.data);
    // Replaces the ordinary buffer with the bytes that end at the unreadable page, so the encoder
    // reads from those.
    frame.data = guarded.bytes();
    frame.timestamp_us = t;
    // One frame interval at 10 fps; a smaller step would make the encoder drop pictures and break
    // the count below.
    t += 100'000;
    ASSERT_EQ(encoder.encode_video_frame(frame), 0) << in.width << "x" << in.height;
  }
  ASSERT_EQ(encoder.finish(), 0);

  const std::vector<enc_test::decoded_picture_s> pictures = enc_test::decode_pictures(file);
  ASSERT_EQ(pictures.size(), std::size(inputs));
  for (size_t i = 0; i < pictures.size(); ++i) {
    const input_s &in = inputs[i];
    // Limited-range BT.601, as the scaler writes it.
    const double y = 16 + (65.481 * in.r + 128.553 * in.g + 24.966 * in.b) / 255;
    const double u = 128 + (-37.797 * in.r - 74.203 * in.g + 112.0 * in.b) / 255;
    const double v = 128 + (112.0 * in.r - 93.786 * in.g - 18.214 * in.b) / 255;
    EXPECT_EQ(pictures[i].width, 320);
    EXPECT_EQ(pictures[i].height, 240);
    EXPECT_NEAR(pictures[i].y, y, 4) << "picture " << i;
    EXPECT_NEAR(pictures[i].u, u, 4) << "picture " << i;
    EXPECT_NEAR(pictures[i].v, v, 4) << "picture " << i;
  }
}

// While paused, calls still return 0 so that the caller sees no error, but nothing reaches the
// file: one picture and no sound packet remain. The duration must also stand still, both between
// calls and after the finish.
TEST_F(encoder_test, paused_encoder_ignores_frames_and_sound_and_counts_no_time) {
  ffmpeg_encoder encoder;
  const QString file = path("pause.mp4");
  ASSERT_EQ(encoder.open(file, record_format_e::mp4, 320, 240, 10, true, sample_rate, 1), 0);
  ASSERT_EQ(encoder.encode_video_frame(enc_test::moving_picture(320, 240, 1, 0, start_us)), 0);
  encoder.pause();
  const qint64 paused_at = encoder.duration_ms();
  EXPECT_EQ(encoder.encode_video_frame(enc_test::moving_picture(320, 240, 1, 1, start_us + 100'000)), 0);
  EXPECT_EQ(encoder.encode_audio(enc_test::tone(sample_rate, 1, 1024, 0, start_us)), 0);
  EXPECT_EQ(encoder.duration_ms(), paused_at);
  encoder.resume();
  ASSERT_EQ(encoder.finish(), 0);
  const qint64 recorded = encoder.duration_ms();
  EXPECT_GE(recorded, paused_at);
  EXPECT_EQ(encoder.duration_ms(), recorded);  // kept after the file is closed
  const enc_test::file_probe_s probe = enc_test::probe_file(file);
  EXPECT_EQ(probe.video.packets, 1);
  EXPECT_EQ(probe.audio.packets, 0);
}

TEST_F(encoder_test, sound_left_in_the_fifo_at_the_end_is_written_as_one_padded_frame) {
  const QString file = path("tail.mp4");
  ffmpeg_encoder encoder;
  ASSERT_EQ(encoder.open(file, record_format_e::mp4, 320, 240, 10, true, sample_rate, 1), 0);
  ASSERT_EQ(encoder.encode_video_frame(enc_test::moving_picture(320, 240, 1, 0, start_us)), 0);
  // 300 samples do not fill an AAC frame of 1024, so no full frame can be encoded before finish.
  ASSERT_EQ(encoder.encode_audio(enc_test::tone(sample_rate, 1, 300, 0, start_us)), 0);
  ASSERT_EQ(encoder.finish(), 0);
  const enc_test::file_probe_s probe = enc_test::probe_file(file);
  ASSERT_TRUE(probe.audio.present);
  EXPECT_GT(probe.audio.packets, 0);
  // The padded frame ends at 1024 / 48,000 = 21.3 ms, whereas the 300 samples alone would end at
  // 6.3 ms. The packet count is left open because the encoder can add a priming packet.
  EXPECT_NEAR(probe.audio.end_seconds, 1024.0 / sample_rate, 0.002);
}

TEST_F(encoder_test, finish_on_another_thread_waits_for_the_frame_being_encoded_and_later_frames_are_ignored) {
  const QString file = path("threads.mp4");
  ffmpeg_encoder encoder;
  ASSERT_EQ(encoder.open(file, record_format_e::mp4, 320, 240, 10, true, sample_rate, 1), 0);
  std::atomic<int> encoded{0};
  std::atomic<bool> failed{false};
  // Each round adds one picture and 4,800 samples, both 100 ms long, so the two tracks stay level
  // wherever finish cuts in. If it lands between the two calls, the pictures are one frame ahead,
  // still within the 0.15 seconds checked below.
  std::thread encode_thread([&] {
    for (int i = 0; i < 200; ++i) {
      const int64_t t = start_us + int64_t{i} * 100'000;
      if (encoder.encode_video_frame(enc_test::moving_picture(320, 240, 1, i, t)) != 0 ||
          encoder.encode_audio(enc_test::tone(sample_rate, 1, 4'800, int64_t{i} * 4'800, t)) != 0) {
        failed = true;
      }
      // Counted even after a failure, so the waiting loop on the main thread cannot hang.
      ++encoded;
    }
  });
  while (encoded < 10) std::this_thread::yield();
  EXPECT_GE(encoder.duration_ms(), 0);
  EXPECT_EQ(encoder.finish(), 0);
  // Joined before the flag and the file are examined; the thread also uses the encoder and the
  // counters by reference, so it must end before they do.
  encode_thread.join();
  EXPECT_FALSE(failed);
  const enc_test::file_probe_s probe = enc_test::probe_file(file);
  ASSERT_TRUE(probe.opened);
  EXPECT_GE(probe.video.packets, 10);
  // Fewer than 200 packets show that finish took effect while the other thread was still feeding,
  // and that its later frames were ignored without an error.
  EXPECT_LT(probe.video.packets, 200);
  EXPECT_NEAR(probe.audio.end_seconds, probe.video.end_seconds, 0.15);
}

TEST_F(encoder_test, a_second_open_finishes_the_first_file) {
  ffmpeg_encoder encoder;
  ASSERT_EQ(encoder.open(path("first.mp4"), record_format_e::mp4, 320, 240, 10), 0);
  record(encoder, 1, 10, 320, 240, 0);
  ASSERT_EQ(encoder.open(path("second.avi"), record_format_e::avi, 320, 240, 10), 0);
  // Checked while the second file is still open: all ten pictures are readable, so the second open
  // has already completed the first file.
  EXPECT_EQ(enc_test::probe_file(path("first.mp4")).video.packets, 10);
  EXPECT_EQ(encoder.finish(), 0);
}

}  // namespace
