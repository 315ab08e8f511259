// The recording encoder's fixed choices: codecs per container with their fallbacks, the bit-rate
// steps, the B-frame rule and how an audio block is aligned with what is already written.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/rec/encoder_codec_table.h"

namespace {

using core::rec::record_format_e;

// Checks the recorder's pure decision functions against tables of inputs and expected results,
// with no file written and no encoder opened. Codec choice is run once per table row, with a set
// of codecs that are to count as missing, so fallbacks can be tested whatever FFmpeg offers. The
// bit-rate and alignment tables sit on both sides of each limit, which pins down whether the limit
// itself is included.
struct codec_case_s {
  const char *name;
  int format;
  std::set<AVCodecID> missing;
  const char *container;
  AVCodecID video;
  AVCodecID audio;
};

// GoogleTest finds this by argument type and prints the case's name on failure instead of the raw
// bytes of the struct.
void PrintTo(const codec_case_s &c, std::ostream *os) { *os << c.name; }

class codec_choice_test : public testing::TestWithParam<codec_case_s> {};

TEST_P(codec_choice_test, picks_the_container_and_the_first_present_codecs) {
  const codec_case_s &c = GetParam();
  // The format is kept as an int and cast here so that a row can also pass a value outside the
  // enum, such as 7. The callback reports a codec as present unless the row lists it as missing.
  const auto choice = core::rec::choose_codecs(static_cast<record_format_e>(c.format),
                                               [&c](AVCodecID id) { return c.missing.count(id) == 0; });
  // Compared as strings, since comparing two char pointers would test addresses and not text.
  EXPECT_EQ(std::string(choice.container), c.container);
  EXPECT_EQ(choice.video, c.video);
  EXPECT_EQ(choice.audio, c.audio);
}

// Each container falls back to the other's codec: without H264, mp4 takes MPEG4, and without
// MPEG4, avi takes H264. When both are missing, mp4 keeps its first choice. The row names become
// part of the test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    formats_and_missing_encoders, codec_choice_test,
    testing::Values(codec_case_s{"mp4_with_everything", 0, {}, "mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
                    codec_case_s{"mov_with_everything", 2, {}, "mov", AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
                    codec_case_s{"avi_with_everything", 1, {}, "avi", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3},
                    codec_case_s{"mp4_without_h264_and_aac",
                                 0,
                                 {AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
                                 "mp4",
                                 AV_CODEC_ID_MPEG4,
                                 AV_CODEC_ID_MP3},
                    codec_case_s{"mov_without_h264", 2, {AV_CODEC_ID_H264}, "mov", AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC},
                    codec_case_s{"avi_without_mpeg4_and_mp3",
                                 1,
                                 {AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3},
                                 "avi",
                                 AV_CODEC_ID_H264,
                                 AV_CODEC_ID_AAC},
                    codec_case_s{"mp4_with_neither_video_codec_keeps_h264",
                                 0,
                                 {AV_CODEC_ID_H264, AV_CODEC_ID_MPEG4},
                                 "mp4",
                                 AV_CODEC_ID_H264,
                                 AV_CODEC_ID_AAC},
                    codec_case_s{"unknown_format_is_mp4", 7, {}, "mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC}),
    [](const testing::TestParamInfo<codec_case_s> &info) { return std::string(info.param.name); });

// Without a callback the choice depends on the FFmpeg the test is linked with, so this fails on a
// build that lacks one of these encoders.
TEST(encoder_codec_table, this_ffmpeg_build_gives_the_preferred_codecs_of_each_container) {
  EXPECT_EQ(core::rec::choose_codecs(record_format_e::mp4).video, AV_CODEC_ID_H264);
  EXPECT_EQ(core::rec::choose_codecs(record_format_e::avi).video, AV_CODEC_ID_MPEG4);
  EXPECT_EQ(core::rec::choose_codecs(record_format_e::avi).audio, AV_CODEC_ID_MP3);
}

TEST(encoder_codec_table, bit_rate_steps_up_at_720p_1080p_and_2160p_pixel_counts) {
  struct step_s {
    int width, height;
    int64_t bit_rate;
  };
  // The product of the sides decides, and a limit belongs to the higher step: 3840x2160 is
  // 8,294,400 pixels and gets 20 Mbit/s, while one row less is 8,290,560 and drops to 8.
  for (const step_s &s : {step_s{3840, 2160, 20'000'000}, step_s{4096, 2160, 20'000'000}, step_s{3840, 2159, 8'000'000},
                          step_s{1920, 1080, 8'000'000}, step_s{1920, 1079, 4'000'000}, step_s{1280, 720, 4'000'000},
                          step_s{1280, 719, 2'000'000}, step_s{640, 480, 2'000'000}}) {
    EXPECT_EQ(core::rec::video_bit_rate_for(s.width, s.height), s.bit_rate) << s.width << "x" << s.height;
  }
}

TEST(encoder_codec_table, only_libx264_among_h264_encoders_gets_a_b_frame) {
  EXPECT_EQ(core::rec::max_b_frames_for(AV_CODEC_ID_H264, "libx264"), 1);
  // The codec id alone is not enough: the same H264 id gives 0 or 1 depending on the encoder's
  // name.
  EXPECT_EQ(core::rec::max_b_frames_for(AV_CODEC_ID_H264, "h264_mf"), 0);
  EXPECT_EQ(core::rec::max_b_frames_for(AV_CODEC_ID_H264, "h264_vaapi"), 0);
  EXPECT_EQ(core::rec::max_b_frames_for(AV_CODEC_ID_MPEG4, "mpeg4"), 1);
}

TEST(encoder_codec_table, audio_alignment_fills_gaps_and_trims_overlaps_of_150_ms_or_more) {
  // Positions and lengths are in samples: where the block should begin, how much is already
  // written and how long the block is, then the silence to insert and the samples to cut.
  struct align_case_s {
    const char *what;
    int64_t expected, written, samples;
    int64_t silence, trim;
  };
  constexpr int64_t tolerance = 7'200;  // 150 ms at 48 kHz
  // A gap is filled in full: 19,200 expected with 0 written gives 19,200 samples of silence. An
  // overlap of 48,000 - 38,400 = 9,600 is cut from the block, but no more than the block holds, so
  // one of 1,000 samples goes entirely. A difference of 7,199 either way is left alone, while
  // 7,200 is corrected.
  for (const align_case_s &c : {
           align_case_s{"in step", 48'000, 48'000, 1'024, 0, 0},
           align_case_s{"400 ms late", 19'200, 0, 1'024, 19'200, 0},
           align_case_s{"exactly 150 ms late", 7'200, 0, 1'024, 7'200, 0},
           align_case_s{"149 ms late", 7'199, 0, 1'024, 0, 0},
           align_case_s{"149 ms early", 40'801, 48'000, 1'024, 0, 0},
           align_case_s{"200 ms early, long block", 38'400, 48'000, 12'000, 0, 9'600},
           align_case_s{"200 ms early, short block", 38'400, 48'000, 1'000, 0, 1'000},
       }) {
    const auto a = core::rec::align_audio_block(c.expected, c.written, tolerance, c.samples);
    EXPECT_EQ(a.silence, c.silence) << c.what;
    EXPECT_EQ(a.trim, c.trim) << c.what;
  }
}

}  // namespace
