// The core's plain records and tables: error texts, the frame validity rule, the microphone
// level and the DirectShow input the platform would open.
#include "core/av/audio_level.h"
#include "core/av/video_frame.h"
#include "core/capture/capture_input.h"
#include "core/errors/error_code.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace core::av;

// The last three rows are codes without a text of their own: a negative one, one just past the end
// of a group (1013 is the last of its kind) and one beyond all groups. They get the same text as
// 1009.
TEST(error_message, gives_the_text_of_every_code_and_unknown_for_the_rest) {
  const std::vector<std::pair<int, const char *>> table = {
      {0, "成功"},
      {1001, "未找到视频采集设备"},
      {1002, "视频设备打开失败，请检查连接或权限"},
      {1003, "视频设备被占用，请关闭其它占用程序后重试"},
      {1004, "设备不支持的视频格式"},
      {1005, "设备不支持的视频分辨率"},
      {1006, "COM 初始化失败"},
      {1007, "DirectShow 过滤图构建失败"},
      {1008, "采集启动失败"},
      {1009, "未知错误"},
      {1010, "无符合要求的 UVC 摄像头（需路径非空、非 Virtual、扩展单元≥2）"},
      {1011, "设备 UVC 扩展单元数量不足"},
      {1012, "设备路径为空"},
      {1013, "设备不支持该帧率"},
      {2001, "未找到所需的 FFmpeg 编码器"},
      {2002, "编码器打开失败"},
      {2003, "编码写入失败，磁盘可能已满"},
      {2004, "文件创建失败，请检查路径与权限"},
      {2005, "编码线程繁忙，请稍后重试"},
      {3001, "FFmpeg 版本不符合 n6.0.12 要求"},
      {3002, "FFmpeg 初始化失败"},
      {4001, "视频管道初始化失败"},
      {4002, "视频管道处理失败"},
      {4003, "GpuPixel 初始化失败"},
      {5001, "麦克风权限被拒绝，请在系统设置中允许访问麦克风"},
      {5002, "麦克风权限未确定，需要用户授权"},
      {5003, "未找到指定的麦克风设备"},
      {5004, "麦克风打开失败，请检查设备连接或权限"},
      {5005, "未找到音频编码器"},
      {5006, "音频编码器打开失败"},
      {5007, "音频编码写入失败"},
      {5008, "音频重采样器初始化失败"},
      {-1, "未知错误"},
      {1014, "未知错误"},
      {6000, "未知错误"},
  };
  // The code is printed on a failure, so the row can be found without comparing the texts.
  for (const auto &[code, text] : table) EXPECT_EQ(core::error_message(code), QString::fromUtf8(text)) << code;
}

// Takes the values as they are, without making them agree, so that a test can build a frame that
// contradicts itself.
video_frame_s frame_of(int width, int height, int stride, int format, qsizetype bytes) {
  video_frame_s frame;
  frame.width = width;
  frame.height = height;
  frame.stride = stride;
  frame.format = format;
  frame.data = QByteArray(bytes, '\0');
  return frame;
}

TEST(video_frame, is_valid_only_with_a_known_format_and_data_for_every_row) {
  struct case_s {
    video_frame_s frame;
    bool valid;
  };
  // At 640 x 480, formats 1 and 2 need 640 * 4 = 2560 bytes a row and 1228800 in all, format 3
  // needs 1920 and 921600. One byte less in the stride or the data makes the frame invalid, while
  // 7 spare bytes at the end do no harm. Formats 0 and 4 lie just outside the known range.
  const std::vector<case_s> cases = {
      {video_frame_s{}, false},
      {frame_of(640, 480, 2560, 1, 1228800), true},
      {frame_of(640, 480, 2559, 1, 1228800), false},
      {frame_of(640, 480, 1920, 3, 921600), true},
      {frame_of(640, 480, 2560, 2, 1228800 + 7), true},
      {frame_of(640, 480, 2560, 1, 1228799), false},
      {frame_of(640, 480, 2560, 4, 1228800), false},
      {frame_of(640, 480, 2560, 0, 1228800), false},
      {frame_of(0, 480, 2560, 1, 1228800), false},
      {frame_of(640, -1, 2560, 1, 1228800), false},
      {frame_of(640, 480, 2560, 1, 0), false},
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(is_valid_frame(cases[i].frame), cases[i].valid) << i;
}

TEST(video_frame, copies_share_pixels_until_one_writes) {
  video_frame_s first = frame_of(2, 2, 8, 1, 16);
  video_frame_s second = first;
  // constData() is used because data() on a shared array would make a copy of its own and spoil
  // the comparison.
  EXPECT_EQ(first.data.constData(), second.data.constData());
  // Writing through the non-const operator[] gives the second frame its own copy first, so the
  // first keeps its zero.
  second.data[0] = 'x';
  EXPECT_EQ(first.data[0], '\0');
}

// Builds a block of interleaved samples. cut drops bytes from the end of the data while the sample
// count stays as it was, which gives a block shorter than it claims.
audio_frame_s block_of(const std::vector<int16_t> &samples, int channels, qsizetype cut = 0) {
  audio_frame_s block;
  block.sample_rate = 48000;
  block.channels = channels;
  // Counted per channel: 480 values in two channels are 240 samples.
  block.samples = static_cast<int>(samples.size()) / channels;
  block.data =
      QByteArray(reinterpret_cast<const char *>(samples.data()), static_cast<qsizetype>(samples.size() * 2) - cut);
  return block;
}

TEST(audio_level, measures_root_mean_square_and_clipping) {
  auto zeros = audio_level(block_of(std::vector<int16_t>(480, 0), 1));
  EXPECT_EQ(zeros.level, 0.0f);
  EXPECT_FALSE(zeros.clipping);

  std::vector<int16_t> one_low(480, 0);
  // A single sample at the limit is enough for clipping. It is the negative limit, whose magnitude
  // does not fit into int16_t, so it has to be widened before its sign is dropped.
  one_low[7] = -32768;
  EXPECT_TRUE(audio_level(block_of(one_low, 1)).clipping);

  // The level has to reach 1.0 at 32767; dividing by 32768 without correction would give 0.99997,
  // too far off for EXPECT_FLOAT_EQ.
  auto full = audio_level(block_of(std::vector<int16_t>(480, 32767), 2));
  EXPECT_FLOAT_EQ(full.level, 1.0f);
  EXPECT_TRUE(full.clipping);

  // 32699 is only 68 below the largest sample and still does not count as clipping.
  auto below = audio_level(block_of(std::vector<int16_t>(480, 32699), 1));
  EXPECT_FALSE(below.clipping);

  auto half = audio_level(block_of(std::vector<int16_t>(480, 16384), 1));
  EXPECT_NEAR(half.level, 0.5f, 0.001f);

  // 240 samples in two channels need 960 bytes and the block has 959. It gives level 0 instead of
  // a measurement over the part that is there.
  auto short_block = audio_level(block_of(std::vector<int16_t>(480, 1000), 2, 1));
  EXPECT_EQ(short_block.level, 0.0f);
  EXPECT_FALSE(short_block.clipping);

  audio_frame_s no_rate = block_of(std::vector<int16_t>(480, 1000), 1);
  // A block without a sample rate also reads as silence, although its samples are not zero.
  no_rate.sample_rate = 0;
  EXPECT_EQ(audio_level(no_rate).level, 0.0f);
}

TEST(dshow_capture_input, names_the_camera_and_microphone_as_directshow_does) {
  platform::camera_device_info_s camera;
  camera.name = QStringLiteral("VelkCam C614");
  camera.device_path = QStringLiteral("\\\\?\\usb#vid_7a51&pid_c614#{65e8773d}\\global");
  audio_cap_config_s audio;
  audio.enabled = true;
  audio.device_path = QStringLiteral("\\\\?\\SWD#MMDEVAPI#mic");

  // The camera is addressed by its device path behind "@device_pnp_"; its name does not appear in
  // the address. The audio part is left out when no sound is asked for, even with audio.enabled
  // set.
  EXPECT_EQ(dshow_address(camera, audio, false),
            QStringLiteral("video=@device_pnp_\\\\?\\usb#vid_7a51&pid_c614#{65e8773d}\\global"));
  // Without a device name the microphone's path takes its place; once a name is set below, the
  // name is used.
  EXPECT_EQ(dshow_address(camera, audio, true), dshow_address(camera, audio, false) + ":audio=\\\\?\\SWD#MMDEVAPI#mic");
  audio.device_name = QStringLiteral("Microphone (C614)");
  EXPECT_TRUE(dshow_address(camera, audio, true).endsWith(":audio=Microphone (C614)"));
  // A name that contains quotes is put in quotes itself, with a backslash before each inner one,
  // while the plain name above stays bare.
  audio.device_name = QStringLiteral("Mic \"Pro\" 2");
  EXPECT_TRUE(dshow_address(camera, audio, true).endsWith(":audio=\"Mic \\\"Pro\\\" 2\""));
  // Without a camera path there is nothing to open, so the whole address is empty.
  camera.device_path.clear();
  EXPECT_EQ(dshow_address(camera, audio, false), QString());
}

TEST(dshow_capture_input, passes_only_the_options_of_the_request) {
  platform::camera_device_info_s camera;
  camera.device_path = QStringLiteral("p");
  audio_cap_config_s audio;
  audio.sample_rate = 44100;
  audio.channels = 2;
  struct case_s {
    QSize size;
    int fps;
    bool sound;
    QString vcodec;
    QList<QPair<QString, QString>> options;
  };
  // A negative width or height drops video_size altogether, as {-1, 720} shows, while 0 x 0 is
  // passed on as given. A rate of 0 drops framerate and an empty codec drops vcodec. The sound
  // options appear only when sound is asked for, although the audio settings are filled in for
  // each case.
  const std::vector<case_s> cases = {
      {{1920, 1080}, 30, false, {}, {{"video_size", "1920x1080"}, {"framerate", "30"}}},
      {{-1, -1}, 0, false, {}, {}},
      {{0, 0}, 0, false, {}, {{"video_size", "0x0"}}},
      {{-1, 720}, 60, false, "h264", {{"framerate", "60"}, {"vcodec", "h264"}}},
      {{640, 480},
       15,
       true,
       {},
       {{"video_size", "640x480"},
        {"framerate", "15"},
        {"audio_buffer_size", "50"},
        {"sample_rate", "44100"},
        {"channels", "2"}}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    cap_config_s config;
    config.resolution = cases[i].size;
    config.frame_rate = cases[i].fps;
    capture_input_s input = dshow_capture_input(camera, config, audio, cases[i].sound, cases[i].vcodec);
    EXPECT_EQ(input.format, QStringLiteral("dshow"));
    // The options are compared as a list, so their order counts as well as their values.
    EXPECT_EQ(input.options, cases[i].options) << i;
    EXPECT_EQ(input.with_sound, cases[i].sound);
  }
}

}  // namespace
