// The adapter's frame road: validity, the frame taken over when nothing is to be done, format
// conversion on the way in and out, and what a failed frame leaves behind.
#include <gtest/gtest.h>

#include "core/effects/gpupixel_adapter.h"
#include "core/effects/gpupixel_engine.h"
#include "effects_support.h"

using core::av::video_frame_s;
using core::beauty::gpupixel_adapter;
using core::beauty::gpupixel_root_s;

namespace {

class adapter_process : public testing::Test {
 protected:
  void SetUp() override { layout_ = effects_test::copy_program_layout("layout"); }
  std::unique_ptr<gpupixel_adapter> make() {
    return std::make_unique<gpupixel_adapter>([this] { return gpupixel_root_s{layout_, layout_ + "/beauty"}; });
  }
  QString layout_;
};

video_frame_s marked_frame(int width, int height, int format) {
  const int bpp = core::av::bytes_per_pixel(format);
  video_frame_s frame;
  frame.width = width;
  frame.height = height;
  frame.format = format;
  frame.stride = width * bpp + 8;  // padded rows
  frame.data.resize(static_cast<qsizetype>(frame.stride) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      char *p = frame.data.data() + static_cast<qsizetype>(frame.stride) * y + x * bpp;
      p[0] = static_cast<char>(x);
      p[1] = static_cast<char>(y);
      p[2] = static_cast<char>(x + y);
      if (bpp == 4) p[3] = static_cast<char>(255);
    }
  }
  frame.timestamp_us = 123456;
  frame.encoded_size = 789;
  return frame;
}

}  // namespace

TEST_F(adapter_process, with_every_switch_off_the_output_takes_the_input_over) {
  auto adapter = make();
  video_frame_s in = marked_frame(40, 30, core::av::pixel_format_rgba);
  const QByteArray bytes = in.data;
  video_frame_s out;
  out.data = QByteArray("old");
  ASSERT_TRUE(adapter->process(in, out));
  EXPECT_EQ(out.data, bytes);
  EXPECT_EQ(out.stride, 40 * 4 + 8);
  EXPECT_EQ(out.timestamp_us, 123456);
  EXPECT_EQ(in.data, QByteArray("old"));
  EXPECT_TRUE(adapter->is_initialized());  // the first frame starts the engine
}

TEST_F(adapter_process, an_invalid_frame_is_refused_without_touching_out_or_the_error) {
  auto adapter = make();
  adapter->set_effect_enabled("Beauty", true);
  video_frame_s in = marked_frame(40, 30, core::av::pixel_format_rgba);
  in.stride = 40 * 4 - 1;
  video_frame_s out;
  out.data = QByteArray("keep");
  EXPECT_FALSE(adapter->process(in, out));
  EXPECT_EQ(out.data, QByteArray("keep"));
  EXPECT_TRUE(adapter->last_error().isEmpty());
  in = marked_frame(40, 30, 4);
  EXPECT_FALSE(adapter->process(in, out));
}

TEST_F(adapter_process, every_input_format_comes_out_as_tight_rgba_with_the_same_pixels) {
  auto adapter = make();
  adapter->set_effect_enabled("Beauty", true);
  adapter->set_smooth(0.f);  // the beauty filter has nothing to do: the picture passes unchanged
  for (int format : {core::av::pixel_format_rgba, core::av::pixel_format_bgra, core::av::pixel_format_rgb24}) {
    video_frame_s in = marked_frame(33, 17, format);
    const video_frame_s original = in;
    const QByteArray untouched(in.data.constData(), in.data.size());  // a copy of the bytes, not a share
    video_frame_s out;
    ASSERT_TRUE(adapter->process(in, out)) << adapter->last_error().toStdString();
    EXPECT_EQ(out.format, core::av::pixel_format_rgba);
    EXPECT_EQ(out.stride, 33 * 4);
    EXPECT_EQ(out.timestamp_us, 123456);
    EXPECT_EQ(out.encoded_size, 789);
    EXPECT_EQ(in.data, untouched) << "the input is only read";
    const int bpp = core::av::bytes_per_pixel(format);
    for (int y : {0, 16}) {
      for (int x : {0, 32}) {
        const auto *src = reinterpret_cast<const uchar *>(original.data.constData()) + original.stride * y + x * bpp;
        const auto *dst = reinterpret_cast<const uchar *>(out.data.constData()) + out.stride * y + x * 4;
        const int r = format == core::av::pixel_format_bgra ? src[2] : src[0];
        const int b = format == core::av::pixel_format_bgra ? src[0] : src[2];
        EXPECT_EQ(dst[0], r) << format;
        EXPECT_EQ(dst[1], src[1]) << format;
        EXPECT_EQ(dst[2], b) << format;
      }
    }
  }
}

TEST_F(adapter_process, an_effect_that_changes_the_picture_leaves_the_input_bytes_alone) {
  auto adapter = make();
  adapter->set_effect_enabled("Beauty", true);
  adapter->set_smooth(1.f);
  adapter->set_sharpen(1.f);
  video_frame_s in = effects_test::to_frame(effects_test::photo());
  const QByteArray untouched(in.data.constData(), in.data.size());
  video_frame_s out;
  ASSERT_TRUE(adapter->process(in, out)) << adapter->last_error().toStdString();
  EXPECT_NE(out.data, untouched) << "the effect changed the picture";
  EXPECT_EQ(in.data, untouched);
}

TEST_F(adapter_process, a_failed_engine_run_hands_back_the_input_with_the_engine_text) {
  auto adapter = make();
  adapter->set_effect_enabled("Beauty", true);
  video_frame_s in = marked_frame(20, 20, core::av::pixel_format_rgba);
  const QByteArray bytes = in.data;
  video_frame_s out;
  effects_test::fail_switch fail("BeautyFaceFilter::Render");
  effects_test::log_capture log;
  EXPECT_FALSE(adapter->process(in, out));
  EXPECT_EQ(adapter->last_error(), "Failed to run beauty face filter");
  EXPECT_TRUE(log.contains("GPUPixel process failed: \"Failed to run beauty face filter\""));
  EXPECT_EQ(out.data, bytes);
}

TEST_F(adapter_process, a_new_frame_size_keeps_the_engine_and_records_the_size) {
  auto adapter = make();
  EXPECT_FALSE(adapter->ensure_initialized(0, 10));
  ASSERT_TRUE(adapter->ensure_initialized(64, 48));
  auto *engine = adapter->engine();
  ASSERT_TRUE(adapter->ensure_initialized(128, 96));
  EXPECT_EQ(adapter->engine(), engine);
  adapter->set_effect_enabled("Beauty", true);
  video_frame_s in = marked_frame(50, 40, core::av::pixel_format_rgba), out;
  ASSERT_TRUE(adapter->process(in, out));
  EXPECT_EQ(adapter->engine(), engine);
  EXPECT_EQ(out.width, 50);
  adapter->destroy_engine();
  EXPECT_FALSE(adapter->is_initialized());
  EXPECT_TRUE(adapter->ensure_initialized(50, 40));  // sizes were forgotten: the road runs again
  EXPECT_NE(adapter->engine(), nullptr);
}

TEST_F(adapter_process, without_a_runtime_the_first_frame_fails_and_later_ones_try_again) {
  int searches = 0;
  gpupixel_adapter adapter([&] {
    ++searches;
    return gpupixel_root_s{};
  });
  adapter.set_effect_enabled("Beauty", true);
  video_frame_s in = marked_frame(20, 20, core::av::pixel_format_rgba), out;
  EXPECT_FALSE(adapter.process(in, out));
  EXPECT_FALSE(adapter.ensure_initialized(20, 20));
  EXPECT_EQ(searches, 2);
  EXPECT_EQ(adapter.last_error(), "未找到 GPUPixel 运行时（DLL 或 models/res 资源缺失）");
}
