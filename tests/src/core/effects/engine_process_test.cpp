// One frame through the engine: the face cache, the fallbacks and every failure text of a frame.
#include <gtest/gtest.h>

#include "core/effects/gpupixel_engine.h"
#include "core/effects/gpupixel_library.h"
#include "effects_support.h"

using core::beauty::engine_params_s;
using core::beauty::gpupixel_engine;

namespace {

// Gives each test a new engine, so the face cache, miss count and last error do not leak between
// tests. The library is loaded before init, and a failed ASSERT in SetUp keeps the test body from
// running.
class engine_process : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core::beauty::gpupixel_library::instance().load(effects_test::build_root() + "/win/bin"));
    ASSERT_TRUE(engine_.init(effects_test::build_root())) << engine_.last_error().toStdString();
  }
  // Only beauty is switched off and the other fields keep their defaults, so a test adds just the
  // effect it looks at.
  static engine_params_s nothing_on() {
    engine_params_s block;
    block.beauty = false;
    return block;
  }
  gpupixel_engine engine_;
};

}  // namespace

TEST_F(engine_process, beauty_with_every_value_zero_and_face_effects_without_faces_leave_the_picture_alone) {
  engine_params_s block;
  // Zero strengths must give back the exact bytes, not merely a similar picture.
  block.smooth = block.sharpen = block.whiten = 0.f;
  const QImage photo = effects_test::photo();
  auto result = engine_.process(photo, block);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.image, photo);

  QImage blank(320, 240, QImage::Format_RGBA8888);
  // A plain colour holds no face. Effects at full strength then have nothing to work on, which
  // must count as success with an empty error text.
  blank.fill(QColor(40, 120, 200));
  block = nothing_on();
  block.makeup = block.body_shape = true;
  block.lipstick = block.blusher = block.thin_face = block.big_eye = 1.f;
  result = engine_.process(blank, block);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.image, blank);
  EXPECT_TRUE(engine_.last_error().isEmpty());
}

TEST_F(engine_process, found_faces_serve_four_frames_without_detection_and_are_dropped_on_the_fifth) {
  engine_params_s block = nothing_on();
  block.makeup = true;
  block.lipstick = 1.f;
  ASSERT_TRUE(engine_.process(effects_test::photo(), block).ok);
  ASSERT_EQ(engine_.cached_faces().size(), 1u);
  // The box spans all landmarks of the face, not just the mouth, so it includes the lips and any
  // paint on them.
  const QRect mouth = effects_test::face_box(engine_.cached_faces()[0]);

  // Same size as the photo, so the cached landmarks and the box stay valid. Being uniform grey,
  // any difference inside the box must come from lipstick drawn at the remembered position.
  QImage blank(384, 384, QImage::Format_RGBA8888);
  blank.fill(QColor(128, 128, 128));
  for (int miss = 1; miss <= 5; ++miss) {
    const auto result = engine_.process(blank, block);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(engine_.miss_count(), miss);
    const bool painted = effects_test::max_abs_difference(result.image, blank, mouth) > 0;
    // Misses 1 to 4 still paint with the cached face. The fifth clears the cache within the same
    // frame, so that frame already comes out unpainted.
    EXPECT_EQ(painted, miss <= 4) << "miss " << miss;
    EXPECT_EQ(engine_.cached_faces().empty(), miss > 4);
  }
  ASSERT_TRUE(engine_.process(effects_test::photo(), block).ok);
  // A frame with a face sets the count from 5 straight back to 0.
  EXPECT_EQ(engine_.miss_count(), 0);
  // Nothing needing faces empties the cache and leaves the count alone.
  ASSERT_TRUE(engine_.process(blank, block).ok);
  // The frame before this one missed once, which raised the count to 1 but kept the photo's face.
  // The emptied cache is thus the work of this call, and the count stays at 1.
  ASSERT_TRUE(engine_.process(blank, nothing_on()).ok);
  EXPECT_TRUE(engine_.cached_faces().empty());
  EXPECT_EQ(engine_.miss_count(), 1);
}

TEST_F(engine_process, a_failure_ends_the_frame_with_its_text) {
  const QImage photo = effects_test::photo();
  // One row holds the library entry to fail, the change to the parameters, the expected text and
  // the input picture. The first two rows fail on their input alone and name no entry.
  struct case_s {
    const char *fail;
    std::function<void(engine_params_s &)> set;
    const char *text;
    QImage input;
  };
  const case_s cases[] = {
      {"", [](engine_params_s &) {}, "Input image is empty", QImage()},
      {"", [](engine_params_s &b) { b.background_mode = core::beauty::background_replace; },
       "Background replace mode requires a background image", photo},
      {"LipstickFilter::Render",
       [](engine_params_s &b) {
         b.makeup = true;
         b.lipstick = 0.5f;
       },
       "Failed to run lipstick filter", photo},
      {"BlusherFilter::Render",
       [](engine_params_s &b) {
         b.makeup = true;
         b.blusher = 0.5f;
       },
       "Failed to run blusher filter", photo},
      {"FaceReshapeFilter::Render",
       [](engine_params_s &b) {
         b.body_shape = true;
         b.big_eye = 0.5f;
       },
       "Failed to run face reshape filter", photo},
      {"BeautyFaceFilter::Render", [](engine_params_s &b) { b.beauty = true; }, "Failed to run beauty face filter",
       photo},
      {"SinkRawData::GetRgbaBuffer", [](engine_params_s &b) { b.beauty = true; }, "Failed to run beauty face filter",
       photo},
      {"SourceImage::CreateFromBuffer", [](engine_params_s &b) { b.beauty = true; }, "Failed to run beauty face filter",
       photo},
      // Lipstick ran, then blusher failed: the frame still ends.
      {"BlusherFilter::Render",
       [](engine_params_s &b) {
         b.makeup = true;
         b.lipstick = b.blusher = 0.5f;
       },
       "Failed to run blusher filter", photo},
  };
  for (const auto &c : cases) {
    // Lives for one pass of the loop, so a fault does not reach the next row. The engine was
    // initialised in SetUp, before any fault was set.
    effects_test::fail_switch fail(c.fail);
    engine_params_s block = nothing_on();
    c.set(block);
    const auto result = engine_.process(c.input, block);
    EXPECT_FALSE(result.ok) << c.text;
    // A failed frame returns no picture at all, not even the part already processed.
    EXPECT_TRUE(result.image.isNull()) << c.text;
    EXPECT_EQ(engine_.last_error(), QString::fromLatin1(c.text)) << c.fail;
  }
  // The same engine must recover after all these failures, and a good frame clears the old text.
  ASSERT_TRUE(engine_.process(photo, nothing_on()).ok);
  EXPECT_TRUE(engine_.last_error().isEmpty());

  // A second engine that never had init called; the library being loaded is not enough.
  gpupixel_engine idle;
  EXPECT_FALSE(idle.process(photo, engine_params_s()).ok);
  EXPECT_EQ(idle.last_error(), "GPUPixel engine is not initialized");
}

TEST_F(engine_process, set_params_keeps_a_copy_with_the_face_count_limited) {
  engine_params_s block;
  block.max_faces = 9;
  block.smooth = 0.2f;
  // The pixels are left uninitialised, so only the size is compared later.
  block.background = QImage(2, 2, QImage::Format_RGBA8888);
  engine_.set_params(block);
  // The count is held to 1..3: 9 becomes 3 here, and -1 becomes 1 below. The other values pass
  // through unchanged.
  EXPECT_EQ(engine_.params().max_faces, 3);
  EXPECT_FLOAT_EQ(engine_.params().smooth, 0.2f);
  EXPECT_EQ(engine_.params().background.size(), QSize(2, 2));
  block.max_faces = -1;
  engine_.set_params(block);
  EXPECT_EQ(engine_.params().max_faces, 1);
}
