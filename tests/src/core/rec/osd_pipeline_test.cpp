// The pipeline draws the on-screen text into what it publishes, by the switches the device
// manager sets, without touching the capture's own copy of the picture.
#include "core/capture/ffmpeg_capture.h"
#include "core/pipeline/video_pipeline.h"

#include <QGuiApplication>
#include "queued_spy.h"
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace core::av;

class osd_pipeline : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QGuiApplication::instance()) {
      static int argc = 1;
      static char name[] = "osd_pipeline_test";
      static char *argv[] = {name, nullptr};
      new QGuiApplication(argc, argv);
    }
  }
  void SetUp() override {
    capture_ = std::make_unique<ffmpeg_capture>();
    pipeline_ = std::make_unique<video_pipeline>();
    pipeline_->set_source(capture_.get());
  }
  void TearDown() override {
    pipeline_.reset();
    capture_.reset();
  }

  // Publishes a black 640 x 480 RGBA frame and returns what the store holds afterwards.
  video_frame_s publish_black(video_frame_s &sent) {
    sent.width = 640;
    sent.height = 480;
    sent.format = pixel_format_rgba;
    sent.stride = 640 * 4;
    sent.data = QByteArray(sent.stride * sent.height, '\0');
    sent.encoded_size = 20000;
    test_support::queued_spy ready(pipeline_.get(), &video_pipeline::frame_ready);
    emit capture_->raw_frame_ready(sent);
    // The pipeline thread may announce the frame before this thread starts waiting.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ready.count() >= 1; }, 3000));
    return pipeline_->store.copy_latest().frame;
  }

  // Bounding box of the pixels that are no longer black.
  static QRect lit_area(const video_frame_s &frame) {
    QRect area;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const char *pixel = frame.data.constData() + y * frame.stride + x * 4;
        if (pixel[0] || pixel[1] || pixel[2]) area |= QRect(x, y, 1, 1);
      }
    }
    return area;
  }

  std::unique_ptr<ffmpeg_capture> capture_;
  std::unique_ptr<video_pipeline> pipeline_;
};

TEST_F(osd_pipeline, publishes_frames_unchanged_while_both_lines_are_off) {
  video_frame_s sent;
  const video_frame_s stored = publish_black(sent);
  EXPECT_TRUE(lit_area(stored).isEmpty());
}

TEST_F(osd_pipeline, draws_the_switched_on_lines_at_the_margin_into_the_published_copy_only) {
  struct case_s {
    bool time_line;
    bool info_line;
  };
  int lit_height_one_line = 0;
  for (const auto &c : {case_s{true, false}, case_s{true, true}}) {
    SCOPED_TRACE(c.info_line ? "both lines" : "time line");
    pipeline_->osd_time_enabled.exchange(c.time_line);
    pipeline_->osd_info_enabled.exchange(c.info_line);
    video_frame_s sent;
    const video_frame_s stored = publish_black(sent);
    const QRect lit = lit_area(stored);
    ASSERT_FALSE(lit.isEmpty());
    // 480 rows: pixel size 14, margin 3.
    EXPECT_GE(lit.left(), 3);
    EXPECT_GE(lit.top(), 3);
    EXPECT_LT(lit.left(), 3 + 14);
    EXPECT_LT(lit.top(), 3 + 14);
    EXPECT_TRUE(lit_area(sent).isEmpty()) << "the capture's frame keeps its pixels";
    if (!c.info_line) {
      lit_height_one_line = lit.height();
    } else {
      EXPECT_GT(lit.height(), lit_height_one_line + 14 / 4) << "a second line below the first";
    }
  }
}

}  // namespace
