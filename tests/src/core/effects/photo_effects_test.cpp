// Each effect on a real photograph changes the pixels where it should and leaves the rest within
// a small tolerance. Before/after pictures are saved for a person to look at. Lipstick, blusher,
// slimming and the person mask are judged against regions marked by hand (marked_photo_test.cpp).
#include <gtest/gtest.h>

#include <functional>

#include "core/effects/gpupixel_engine.h"
#include "core/effects/gpupixel_library.h"
#include "effects_support.h"
#include "gpupixel/face_landmarks.h"

using core::beauty::engine_params_s;

namespace {

// Regions of the test photograph that are neither skin nor near the face.
const QRect flag(0, 0, 50, 110);
// The rectangles are x, y, width, height: this one covers columns 230 to 274 and rows 0 to 44.
const QRect wall(230, 0, 45, 45);
const QRect suit(40, 260, 60, 60);

// Each test gets a new fixture, hence its own engine and detected face. The landmarks come from
// the untouched photograph and are not refreshed after an effect, so before and after are measured
// at the same coordinates. A fatal failure in SetUp keeps the test body from running.
class photo_effects : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core::beauty::gpupixel_library::instance().load(effects_test::build_root() + "/win/bin"));
    ASSERT_TRUE(engine_.init(effects_test::build_root()));
    photo_ = effects_test::photo();
    // Detect once, through a face effect that paints nothing.
    engine_params_s probe = plain();
    probe.body_shape = true;
    // Above zero but 500 times weaker than the 0.05 used in the combined test below.
    probe.thin_face = 0.0001f;
    ASSERT_TRUE(engine_.process(photo_, probe).ok);
    // Exactly one face is required, because the next line takes the first entry and every region
    // is placed from it.
    ASSERT_EQ(engine_.cached_faces().size(), 1u);
    face_ = engine_.cached_faces()[0];
    box_ = effects_test::face_box(face_);
  }
  // The starting block with beauty switched off. Tests turn on what they need, and since each run
  // gets a new block, no setting carries over from one run to the next.
  static engine_params_s plain() {
    engine_params_s block;
    block.beauty = false;
    return block;
  }
  // A failed process is reported with EXPECT, since ASSERT cannot be used in a function that
  // returns a value. The caller therefore goes on with whatever image the result holds.
  QImage run(const QString &name, const std::function<void(engine_params_s &)> &set) {
    engine_params_s block = plain();
    set(block);
    const auto result = engine_.process(photo_, block);
    EXPECT_TRUE(result.ok) << engine_.last_error().toStdString();
    effects_test::save_pair(name, photo_, result.image);
    return result.image;
  }
  // The landmarks are a flat list of x, y pairs: point 10 is read from entries 20 and 21.
  QPointF point(int index) const { return QPointF(face_[index * 2], face_[index * 2 + 1]); }
  // A square centred on the landmark rounded to a whole pixel, with side 2 * half + 1: half 6
  // gives 13 by 13 pixels. It is not clipped to the picture.
  QRect around(int index, int half) const {
    return QRect(point(index).toPoint() - QPoint(half, half), QSize(2 * half + 1, 2 * half + 1));
  }
  // The tolerance applies to the mean over the area, so a few strongly changed pixels can pass.
  // Where nothing at all may change, the tests use max_abs_difference with 0 instead.
  void expect_unchanged(const QImage &after, const QRect &area, double tolerance) const {
    EXPECT_LE(effects_test::mean_abs_difference(photo_, after, area), tolerance) << area.x() << "," << area.y();
  }

  core::beauty::gpupixel_engine engine_;
  QImage photo_;
  core::beauty::face_landmarks face_;
  QRect box_;
};

}  // namespace

TEST_F(photo_effects, smoothing_flattens_skin_texture_and_leaves_the_rest) {
  const QImage after = run("smooth", [](engine_params_s &b) {
    b.beauty = true;
    b.smooth = 1.f;
    // Set to zero explicitly, so the change measured below comes from smoothing and not from a
    // default whitening.
    b.whiten = 0.f;
  });
  // Joining two rectangles gives their bounding box, so this area also takes in what lies between
  // the cheeks.
  const QRect cheek = around(gpupixel::kLeftCheek, 6) | around(gpupixel::kRightCheek, 6);
  double before_energy = 0, after_energy = 0;
  for (int index : {gpupixel::kLeftCheek, gpupixel::kRightCheek, gpupixel::kNoseTip}) {
    before_energy += effects_test::detail_energy(photo_, around(index, 5));
    after_energy += effects_test::detail_energy(after, around(index, 5));
  }
  // The detail summed over three 11 by 11 squares must drop by more than a fifth; a single square
  // may do worse if the others make up for it.
  EXPECT_LT(after_energy, 0.8 * before_energy);
  EXPECT_GT(effects_test::mean_abs_difference(photo_, after, cheek), 0.3);
  for (const QRect &area : {flag, wall, suit}) expect_unchanged(after, area, 1.5);
}

TEST_F(photo_effects, whitening_lightens_skin_and_leaves_the_rest) {
  const QImage after = run("whiten", [](engine_params_s &b) {
    b.beauty = true;
    b.smooth = 0.f;
    b.whiten = 1.f;
  });
  const QRect cheek = around(gpupixel::kLeftCheek, 6);
  auto luma = [&](const QImage &picture) {
    double sum = 0;
    // bottom() and right() are the last row and column inside the rectangle, hence <= here, in
    // step with the width() * height() divisor of 13 * 13 = 169.
    for (int y = cheek.top(); y <= cheek.bottom(); ++y) {
      for (int x = cheek.left(); x <= cheek.right(); ++x) sum += qGray(picture.pixel(x, y));
    }
    return sum / (cheek.width() * cheek.height());
  };
  EXPECT_GT(luma(after), luma(photo_) + 8);
  for (const QRect &area : {flag, suit}) expect_unchanged(after, area, 1.5);
}

TEST_F(photo_effects, eye_zoom_changes_the_eyes_and_nothing_far_from_them) {
  const QImage after = run("big_eye", [](engine_params_s &b) {
    b.body_shape = true;
    b.big_eye = 1.f;
  });
  EXPECT_GT(effects_test::mean_abs_difference(photo_, after, around(gpupixel::kLeftEye, 5)), 3.0);
  // The largest difference must be 0: the warp may not even resample pixels away from the eyes, or
  // rounding would show up here.
  EXPECT_EQ(effects_test::max_abs_difference(photo_, after, around(gpupixel::kChin, 4)), 0);
  for (const QRect &area : {flag, wall, suit}) EXPECT_EQ(effects_test::max_abs_difference(photo_, after, area), 0);
}

TEST_F(photo_effects, background_blur_softens_the_background_and_keeps_the_face) {
  // Stops here when there is no segmenter, so that its absence is not reported as a blur that does
  // not work.
  ASSERT_TRUE(engine_.has_segmenter());
  const QImage after = run("background_blur", [](engine_params_s &b) {
    b.background_mode = core::beauty::background_blur;
    b.blur_strength = 1.f;
  });
  EXPECT_LT(effects_test::detail_energy(after, flag), 0.3 * effects_test::detail_energy(photo_, flag));
  // Cuts a fifth off every side, leaving the middle of the face: a 50 by 60 box becomes 30 by 36.
  // The rim, where the mask may pass from person to background, is not judged.
  const QRect inner = box_.adjusted(box_.width() / 5, box_.height() / 5, -box_.width() / 5, -box_.height() / 5);
  expect_unchanged(after, inner, 2.0);
}

TEST_F(photo_effects, background_replacement_shows_the_backdrop_around_the_person) {
  QImage backdrop(64, 36, QImage::Format_RGBA8888);
  for (int x = 0; x < 64; ++x) {
    // Green rises from 80 at the left edge to 143 at the right, so a backdrop that is shifted or
    // not stretched over the full width gives other colours in the compared areas.
    for (int y = 0; y < 36; ++y) backdrop.setPixelColor(x, y, QColor(20, 80 + x, 160));
  }
  const QImage after = run("background_replace", [&](engine_params_s &b) {
    b.background_mode = core::beauty::background_replace;
    b.background = backdrop;
  });
  // The expected picture: the backdrop stretched to the photograph's size without keeping its
  // proportions. Smooth scaling may return another pixel format, so it is converted back before
  // the comparison.
  const QImage stretched = backdrop.scaled(photo_.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_RGBA8888);
  for (const QRect &area : {flag, wall}) {
    EXPECT_LT(effects_test::mean_abs_difference(stretched, after, area), 12.0) << area.x() << "," << area.y();
  }
  const QRect inner = box_.adjusted(box_.width() / 5, box_.height() / 5, -box_.width() / 5, -box_.height() / 5);
  expect_unchanged(after, inner, 2.0);
}

TEST_F(photo_effects, every_effect_together_each_still_does_its_part) {
  const auto all = [](engine_params_s &b) {
    b.beauty = b.body_shape = b.makeup = true;
    b.smooth = 0.6f;
    b.whiten = 0.3f;
    b.sharpen = 0.5f;
    b.thin_face = 0.05f;
    b.big_eye = 0.3f;
    b.lipstick = 0.5f;
    b.blusher = 0.5f;
    b.background_mode = core::beauty::background_blur;
    b.blur_strength = 0.5f;
  };
  const QImage together = run("all", all);
  // The checks below read the same coordinates in both pictures, so the sizes must agree.
  ASSERT_EQ(together.size(), photo_.size());

  const QRect cheek = around(gpupixel::kLeftCheek, 6);
  const QRect right_cheek = around(gpupixel::kRightCheek, 4);
  // A point two thirds of the way from the mouth centre to the bottom of the lower lip, which
  // lands on the lip and not in the mouth opening. With y at 110 and 116 it gives (110 + 232) / 3
  // = 114.
  const QPointF lower = (point(gpupixel::kMouthCentre) + 2 * point(gpupixel::kLowerLipBottom)) / 3;
  const QRect lips(lower.toPoint() - QPoint(6, 2), QSize(13, 5));
  auto luma = [](const QImage &picture, const QRect &area) {
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) sum += qGray(picture.pixel(x, y));
    }
    return sum / (area.width() * area.height());
  };
  // One measure serves both smoothing, which must lower it, and sharpening, which must raise it,
  // each judged while the other stays on.
  auto face_energy = [&](const QImage &picture) {
    double energy = 0;
    for (int index : {gpupixel::kLeftCheek, gpupixel::kRightCheek, gpupixel::kNoseTip}) {
      energy += effects_test::detail_energy(picture, around(index, 5));
    }
    return energy;
  };

  // Each effect taken out of the set in turn: the picture with everything must differ from the
  // picture without it the way that effect changes a picture, where it works.
  struct case_s {
    const char *name;
    std::function<void(engine_params_s &)> take_out;
    std::function<void(const QImage &without)> check;
  };
  const case_s cases[] = {
      {"smooth", [](engine_params_s &b) { b.smooth = 0.f; },
       [&](const QImage &without) { EXPECT_LT(face_energy(together), 0.9 * face_energy(without)); }},
      {"sharpen", [](engine_params_s &b) { b.sharpen = 0.f; },
       [&](const QImage &without) { EXPECT_GT(face_energy(together), face_energy(without)); }},
      {"whiten", [](engine_params_s &b) { b.whiten = 0.f; },
       [&](const QImage &without) { EXPECT_GT(luma(together, cheek), luma(without, cheek) + 2); }},
      {"thin_face", [](engine_params_s &b) { b.thin_face = 0.f; },
       [&](const QImage &without) {
         // The jaw line moves: the picture changes along both sides of the lower jaw.
         for (int index : {gpupixel::kContourFirst + 5, gpupixel::kContourLast - 5})
           EXPECT_GT(effects_test::mean_abs_difference(together, without, around(index, 4)), 1.0) << index;
       }},
      {"big_eye", [](engine_params_s &b) { b.big_eye = 0.f; },
       [&](const QImage &without) {
         // The bound is lower than the 3.0 of the eye zoom test because the strength here is 0.3
         // and not 1.
         EXPECT_GT(effects_test::mean_abs_difference(together, without, around(gpupixel::kLeftEye, 5)), 1.0);
       }},
      {"lipstick", [](engine_params_s &b) { b.lipstick = 0.f; },
       [&](const QImage &without) {
         EXPECT_GT(effects_test::redness(together, lips), effects_test::redness(without, lips) + 3);
       }},
      {"blusher", [](engine_params_s &b) { b.blusher = 0.f; },
       [&](const QImage &without) {
         EXPECT_GT(effects_test::mean_abs_difference(together, without, right_cheek), 1.0);
       }},
      {"background_blur", [](engine_params_s &b) { b.background_mode = core::beauty::background_none; },
       [&](const QImage &without) {
         // Half the detail may remain, against 0.3 in the blur test, as the blur strength is 0.5
         // here.
         EXPECT_LT(effects_test::detail_energy(together, flag), 0.5 * effects_test::detail_energy(without, flag));
       }},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    // The name, such as all_but_smooth, keeps the saved pictures of the cases apart.
    const QImage without = run(QStringLiteral("all_but_%1").arg(QLatin1String(c.name)), [&](engine_params_s &b) {
      // The full set must come first: the other way round it would switch the removed effect on
      // again, and both pictures would be made with the same settings.
      all(b);
      c.take_out(b);
    });
    c.check(without);
  }
}
