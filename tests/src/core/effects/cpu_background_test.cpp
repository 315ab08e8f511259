// The CPU background road (no segmenter, or one that finds nobody): the portrait mask, the
// downscale blur and the composite, checked pixel for pixel against their formulas.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/effects/gpupixel_engine.h"
#include "core/effects/gpupixel_library.h"
#include "core/effects/picture_ops.h"
#include "effects_support.h"
#include "random_bytes.h"

using core::beauty::engine_params_s;

namespace {

// Fills a picture with pseudo-random bytes, so the alpha channel is noise too and not only the
// colours. Tests that need opaque output can therefore tell a written alpha of 255 from one merely
// carried over from the input.
QImage noise(int width, int height, unsigned seed) {
  QImage picture(width, height, QImage::Format_RGBA8888);
  const std::vector<uint8_t> bytes = test_support::random_bytes(size_t(width) * height * 4, seed);
  // Rows are copied one at a time through scanLine, which keeps the packed source bytes
  // independent of how QImage lays out its lines.
  for (int y = 0; y < height; ++y)
    std::memcpy(picture.scanLine(y), bytes.data() + size_t(y) * width * 4, size_t(width) * 4);
  return picture;
}

// What the formula gives for one channel.
int blend(int front, int back, int mask) { return (front * mask + back * (255 - mask)) / 255; }

// Reference for the blur: shrink smoothly, then stretch back to the first size. The max with 1
// matters for pictures smaller than the factor, because scaling to a zero side gives a null image.
// The final conversion is needed since smooth scaling may return another pixel format, and QImage
// equality also compares formats.
QImage scaled_twice(const QImage &picture, int factor) {
  return picture
      .scaled(std::max(1, picture.width() / factor), std::max(1, picture.height() / factor), Qt::IgnoreAspectRatio,
              Qt::SmoothTransformation)
      .scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_RGBA8888);
}

}  // namespace

TEST(cpu_background, composite_blends_by_the_mask_in_integers_with_opaque_alpha) {
  const QImage front = noise(16, 8, 1), back = noise(16, 8, 2);
  QImage mask(16, 8, QImage::Format_Grayscale8);
  for (int y = 0; y < 8; ++y) {
    // The pattern walks through many mask levels: row 0 goes 0, 17, 34 up to 255, and each further
    // row starts 31 higher, wrapping at 256.
    for (int x = 0; x < 16; ++x) mask.scanLine(y)[x] = static_cast<uchar>((x * 17 + y * 31) % 256);
  }
  // Pins the two extremes to known pixels, pure front at x = 0 and pure back at x = 1, for the two
  // direct checks after the loop.
  mask.scanLine(0)[0] = 255;
  mask.scanLine(0)[1] = 0;
  const QImage out = core::beauty::composite_background(front, back, mask);
  ASSERT_EQ(out.format(), QImage::Format_RGBA8888);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(out.constScanLine(y)[x * 4 + k],
                  blend(front.constScanLine(y)[x * 4 + k], back.constScanLine(y)[x * 4 + k], mask.constScanLine(y)[x]));
      }
      // Both inputs carry random alpha, so 255 here shows that the composite writes alpha itself
      // instead of blending it.
      ASSERT_EQ(out.constScanLine(y)[x * 4 + 3], 255);
    }
  }
  EXPECT_EQ(out.constScanLine(0)[0], front.constScanLine(0)[0]);
  // Byte 4 is the red channel of the second pixel, whose mask value is 0.
  EXPECT_EQ(out.constScanLine(0)[4], back.constScanLine(0)[4]);
  // A background of another shape is stretched to the frame.
  QImage wide(64, 4, QImage::Format_RGBA8888);
  wide.fill(QColor(10, 20, 30));
  QImage none(16, 8, QImage::Format_Grayscale8);
  none.fill(0);
  // A zero mask shows the background everywhere. The last pixel (15, 7) lies below the 4 rows of
  // the wide picture, so it can only have this colour if the picture was stretched.
  EXPECT_EQ(core::beauty::composite_background(front, wide, none).pixelColor(15, 7), QColor(10, 20, 30));
}

TEST(cpu_background, downscale_blur_scales_by_the_factor_of_its_strength) {
  // 97 and 61 are primes, so no factor divides them evenly and the truncating division is
  // exercised: factor 12 gives an 8 x 5 intermediate picture.
  const QImage picture = noise(97, 61, 3);
  struct case_s {
    float strength;
    int factor;
  };
  // The pairs fit 12 - 8 * strength with the strength held to 0..1: 0.25 gives 10, while -1 and
  // 1.5 behave like 0 and 1. At 0.99 the value is 4.08, which becomes 4.
  const case_s cases[] = {{0.f, 12}, {-1.f, 12}, {0.25f, 10}, {0.5f, 8}, {1.f, 4}, {1.5f, 4}, {0.99f, 4}};
  for (const auto &c : cases) {
    EXPECT_EQ(core::beauty::downscale_blur(picture, c.strength), scaled_twice(picture, c.factor)) << c.strength;
  }
  EXPECT_TRUE(core::beauty::downscale_blur(QImage(), 0.5f).isNull());
}

TEST(cpu_background, portrait_mask_follows_the_faces_or_falls_back_to_a_centred_ellipse) {
  const QImage centred = core::beauty::landmark_portrait_mask(100, 80, {});
  ASSERT_EQ(centred.format(), QImage::Format_Grayscale8);
  // With no faces the centre is only 180 of 255, about 71 percent person, unlike the 255 expected
  // inside a real face further down.
  EXPECT_EQ(centred.pixelColor(50, 40).red(), 180);
  EXPECT_EQ(centred.pixelColor(2, 2).red(), 0);
  EXPECT_EQ(centred.pixelColor(50, 5).red(), 0);  // the ellipse starts at height / 10 = 8

  // Three numbers are too few for this face to count, yet the list is not empty. The expected mask
  // is therefore zero everywhere, and the centred ellipse must not step in.
  const QImage skipped = core::beauty::landmark_portrait_mask(100, 80, {{10.f, 10.f, 20.f}});
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 100; ++x) ASSERT_EQ(skipped.pixelColor(x, y).red(), 0);
  }

  // A face of one point: its box counts as 1 x 1, so the ellipse is 2 x 3.2 pixels around it.
  const QImage dot = core::beauty::landmark_portrait_mask(100, 80, {{50.f, 40.f, 50.f, 40.f}});
  EXPECT_GT(dot.pixelColor(50, 40).red(), 0);
  EXPECT_EQ(dot.pixelColor(50, 46).red(), 0);

  // The three points span a 40 x 40 box from (80, 60) to (120, 100).
  const QImage face = core::beauty::landmark_portrait_mask(200, 200, {{80.f, 60.f, 120.f, 60.f, 100.f, 100.f}});
  EXPECT_EQ(face.pixelColor(100, 90).red(), 255);  // well inside the white core
  EXPECT_EQ(face.pixelColor(5, 5).red(), 0);       // outside the ellipse
}

TEST(cpu_background, without_a_segmenter_and_faces_the_blur_mixes_180_parts_person_with_the_blurred_frame) {
  ASSERT_TRUE(core::beauty::gpupixel_library::instance().load(effects_test::build_root() + "/win/bin"));
  // The switch has to be set before init, since it makes the segmenter's Init fail. The engine
  // must still initialise and take the CPU path.
  effects_test::fail_switch fail("VNNPortraitSegmenter::Init");
  core::beauty::gpupixel_engine engine;
  ASSERT_TRUE(engine.init(effects_test::build_root()));
  const QImage frame = noise(120, 90, 4);
  engine_params_s block;
  // With beauty off the person layer is the untouched frame, so the expected value can be built
  // from the input alone.
  block.beauty = false;
  block.background_mode = core::beauty::background_blur;
  block.blur_strength = 0.25f;
  const auto result = engine.process(frame, block);
  ASSERT_TRUE(result.ok) << engine.last_error().toStdString();
  // Strength 0.25 corresponds to factor 10.
  const QImage blurred = scaled_twice(frame, 10);
  const QImage mask = core::beauty::landmark_portrait_mask(120, 90, {});
  for (int y = 0; y < 90; ++y) {
    for (int x = 0; x < 120; ++x) {
      const int m = mask.constScanLine(y)[x];
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(result.image.constScanLine(y)[x * 4 + k],
                  blend(frame.constScanLine(y)[x * 4 + k], blurred.constScanLine(y)[x * 4 + k], m))
            << x << "," << y;
      }
    }
  }
  // Repeats the centre pixel with a literal 180, because the loop above takes its mask from the
  // same function the engine may use and would not notice a changed level.
  EXPECT_EQ(result.image.pixelColor(60, 45),
            QColor::fromRgb(blend(frame.pixelColor(60, 45).red(), blurred.pixelColor(60, 45).red(), 180),
                            blend(frame.pixelColor(60, 45).green(), blurred.pixelColor(60, 45).green(), 180),
                            blend(frame.pixelColor(60, 45).blue(), blurred.pixelColor(60, 45).blue(), 180)));
  // The corner has mask 0 and shows the blur alone. The alpha byte is cut off because the blurred
  // noise keeps its own alpha while the composite is opaque.
  EXPECT_EQ(result.image.pixelColor(1, 1).rgb() & 0xFFFFFF, blurred.pixelColor(1, 1).rgb() & 0xFFFFFF);
}

TEST(cpu_background, a_segmenter_that_finds_nobody_hands_the_photo_to_the_face_mask_with_effects_on_the_person) {
  ASSERT_TRUE(core::beauty::gpupixel_library::instance().load(effects_test::build_root() + "/win/bin"));
  core::beauty::gpupixel_engine engine;
  ASSERT_TRUE(engine.init(effects_test::build_root()));
  // Set after init this time: the segmenter exists, and it is its Apply call on the frame that
  // fails.
  effects_test::fail_switch fail("VNNPortraitSegmenter::Apply");
  const QImage photo = effects_test::photo();
  QImage backdrop(50, 20, QImage::Format_RGBA8888);
  backdrop.fill(QColor(0, 160, 60));
  engine_params_s block;
  block.smooth = 1.f;
  block.whiten = 0.f;
  block.background_mode = core::beauty::background_replace;
  block.background = backdrop;
  const auto result = engine.process(photo, block);
  ASSERT_TRUE(result.ok) << engine.last_error().toStdString();
  ASSERT_EQ(engine.cached_faces().size(), 1u);
  // Copied before the next process call, which may change the engine's cache. The expected mask
  // must use the faces of the frame under test.
  const auto faces = engine.cached_faces();
  // The person is the beauty result, the rest the stretched backdrop.
  engine_params_s beauty_only = block;
  beauty_only.background_mode = core::beauty::background_none;
  const QImage person = engine.process(photo, beauty_only).image;
  const QImage expected = core::beauty::composite_background(
      person, backdrop, core::beauty::landmark_portrait_mask(photo.width(), photo.height(), faces));
  EXPECT_EQ(result.image, expected);
  EXPECT_EQ(result.image.pixelColor(2, 2), QColor(0, 160, 60));
}
