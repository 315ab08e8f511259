// The face effects and the person mask judged against regions marked by hand on photographs of
// different people (data/*.regions), not against the landmarks the library itself finds: lipstick
// on the lips and nowhere else, blush in the cheeks, slimming that moves the jaw line in and
// nothing outside the face, and a mask that covers the person and only the person. A pixel
// changes when its colour moves by more than 3 in CIELAB. The pictures, with the marked regions
// drawn over them, land in the artifacts folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include <QPainter>

#include "core/effects/gpupixel_engine.h"
#include "core/effects/gpupixel_library.h"
#include "effects_support.h"
#include "gpupixel/gpupixel.h"

using core::beauty::engine_params_s;

namespace {

class marked_photo : public testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    photo_ = effects_test::marked_photo(QString::fromLatin1(GetParam()));
    ASSERT_FALSE(photo_.picture.isNull());
    ASSERT_FALSE(photo_.face_box.isEmpty());
    size_ = photo_.picture.size();
    ASSERT_TRUE(core::beauty::gpupixel_library::instance().load(effects_test::build_root() + "/win/bin"));
    ASSERT_TRUE(engine_.init(effects_test::build_root()));
  }

  QImage run(const QString &effect, const std::function<void(engine_params_s &)> &set) {
    engine_params_s block;
    block.beauty = false;
    set(block);
    const auto result = engine_.process(photo_.picture, block);
    EXPECT_TRUE(result.ok) << engine_.last_error().toStdString();
    const QString name = QString::fromLatin1(GetParam()) + '_' + effect;
    effects_test::save_pair(name, effects_test::with_regions(photo_.picture, photo_.regions),
                            effects_test::with_regions(result.image, photo_.regions));
    effects_test::save_pair(name + QStringLiteral("_plain"), photo_.picture, result.image);
    return result.image;
  }

  // A measure, printed and kept in the test's record.
  void report(const char *name, double value) {
    RecordProperty(name, std::to_string(value));
    std::printf("%s %s: %.3f\n", GetParam(), name, value);
  }

  size_t count(const std::vector<uint8_t> &set) const {
    size_t n = 0;
    for (uint8_t v : set) n += v;
    return n;
  }
  // Pixels in both sets.
  size_t count(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) const {
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] & b[i];
    return n;
  }
  std::vector<uint8_t> box_pixels(const QRectF &box) const { return effects_test::pixels_in(QPolygonF(box), size_); }

  effects_test::marked_photo_s photo_;
  QSize size_;
  core::beauty::gpupixel_engine engine_;
};

// How far the picture moved inwards across a line, in pixels: at points every pixel along it, the
// after picture's brightness profile across the line is matched against the before one shifted
// by -4 to 4 pixels; each point counts by the contrast it has (a flat profile says nothing).
// inwards is the side of the face box's centre.
struct line_shift_s {
  double mean = 0;   // over the whole line
  double sides = 0;  // over its first and last thirds (the jaw's sides)
};

double luma_at(const QImage &picture, double x, double y) {
  const int x0 = std::clamp(int(std::floor(x)), 0, picture.width() - 2);
  const int y0 = std::clamp(int(std::floor(y)), 0, picture.height() - 2);
  const double fx = std::clamp(x - x0, 0.0, 1.0), fy = std::clamp(y - y0, 0.0, 1.0);
  auto l = [&](int px, int py) {
    const uchar *p = picture.constScanLine(py) + px * 4;
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  };
  return (1 - fy) * ((1 - fx) * l(x0, y0) + fx * l(x0 + 1, y0)) +
         fy * ((1 - fx) * l(x0, y0 + 1) + fx * l(x0 + 1, y0 + 1));
}

line_shift_s inward_shift(const QImage &before, const QImage &after, const QPolygonF &line, QPointF centre) {
  struct sample_s {
    double shift, weight, along;
  };
  std::vector<sample_s> samples;
  double total = 0;
  for (int i = 0; i + 1 < line.size(); ++i) total += QLineF(line[i], line[i + 1]).length();
  double along = 0;
  for (int i = 0; i + 1 < line.size(); ++i) {
    const QPointF a = line[i], b = line[i + 1];
    const double length = QLineF(a, b).length();
    const QPointF tangent = (b - a) / length;
    QPointF normal(-tangent.y(), tangent.x());
    if (QPointF::dotProduct(normal, centre - a) < 0) normal = -normal;
    for (double t = 0; t < length; t += 1.0) {
      const QPointF p = a + tangent * t;
      auto profile = [&](const QImage &picture, double offset, int k) {
        const QPointF q = p + normal * (k + offset);
        return luma_at(picture, q.x(), q.y());
      };
      double contrast = 0;
      for (int k = -6; k < 6; ++k) contrast += std::abs(profile(before, 0, k + 1) - profile(before, 0, k));
      // after(k) shows before(k - s) when the picture moved inwards by s.
      double best = 0, best_error = 1e300;
      for (double s = -4; s <= 4.001; s += 0.1) {
        double error = 0;
        for (int k = -6; k <= 6; ++k) {
          const double d = profile(after, 0, k) - profile(before, -s, k);
          error += d * d;
        }
        if (error < best_error) {
          best_error = error;
          best = s;
        }
      }
      samples.push_back({best, contrast, (along + t) / total});
    }
    along += length;
  }
  line_shift_s result;
  double weight = 0, side_weight = 0;
  for (const auto &s : samples) {
    result.mean += s.shift * s.weight;
    weight += s.weight;
    if (s.along < 1.0 / 3 || s.along > 2.0 / 3) {
      result.sides += s.shift * s.weight;
      side_weight += s.weight;
    }
  }
  result.mean /= std::max(weight, 1e-9);
  result.sides /= std::max(side_weight, 1e-9);
  return result;
}

}  // namespace

TEST_P(marked_photo, lipstick_covers_the_lips_and_nothing_else) {
  const QImage after = run(QStringLiteral("lipstick"), [](engine_params_s &b) {
    b.makeup = true;
    b.lipstick = 0.5f;  // what the panel's full lipstick gives with the default scale
  });
  const auto changed = effects_test::changed_pixels(photo_.picture, after);
  auto lips = effects_test::pixels_in(photo_.region("lips_outer"), size_);
  const auto opening = effects_test::pixels_in(photo_.region("lips_inner"), size_);
  for (size_t i = 0; i < lips.size(); ++i) lips[i] &= !opening[i];
  const auto near_lips = effects_test::pixels_in(photo_.region("lips_outer"), size_, 3.0);
  const auto face = box_pixels(photo_.face_box);
  size_t stray = 0;
  for (size_t i = 0; i < changed.size(); ++i) stray += changed[i] && face[i] && !near_lips[i];
  const double covered = double(count(lips, changed)) / count(lips);
  const double spilled = double(stray) / count(face);
  report("lips_changed", covered);
  report("face_changed_off_the_lips", spilled);
  EXPECT_GE(covered, 0.9) << count(lips) << " lip pixels";
  EXPECT_LT(spilled, 0.02) << stray << " of " << count(face) << " face box pixels";
  // Nothing at all changes outside the face box.
  size_t outside = 0;
  for (size_t i = 0; i < changed.size(); ++i) outside += changed[i] && !face[i];
  EXPECT_EQ(outside, 0u);
}

TEST_P(marked_photo, blusher_lands_in_the_cheeks) {
  const QImage after = run(QStringLiteral("blusher"), [](engine_params_s &b) {
    b.makeup = true;
    b.blusher = 1.f;
  });
  const auto changed = effects_test::changed_pixels(photo_.picture, after);
  const auto left = effects_test::pixels_in(photo_.region("cheek_left"), size_);
  const auto right = effects_test::pixels_in(photo_.region("cheek_right"), size_);
  const size_t in_cheeks = count(changed, left) + count(changed, right);
  const double share = double(in_cheeks) / std::max<size_t>(1, count(changed));
  report("changed_in_cheeks", share);
  EXPECT_GE(share, 0.8) << in_cheeks << " of " << count(changed) << " changed pixels";
  // Both cheeks get a visible blush.
  EXPECT_GE(count(changed, left), count(left) / 5) << count(left);
  EXPECT_GE(count(changed, right), count(right) / 5) << count(right);
}

TEST_P(marked_photo, slimming_moves_the_jaw_line_in_and_nothing_outside_the_face) {
  const QImage after = run(QStringLiteral("thin_face"), [](engine_params_s &b) {
    b.body_shape = true;
    b.thin_face = 0.1f;  // the panel's full slimming with the default scale
  });
  const line_shift_s shift = inward_shift(photo_.picture, after, photo_.region("jaw_line"), photo_.face_box.center());
  report("jaw_shift", shift.mean);
  report("jaw_sides_shift", shift.sides);
  EXPECT_GT(shift.mean, 0.5);
  EXPECT_GT(shift.sides, 0.8);
  const QRectF box = photo_.face_box;
  const QRectF grown(box.center() - QPointF(box.width(), box.height()) * 0.6, box.size() * 1.2);
  const auto changed = effects_test::changed_pixels(photo_.picture, after);
  const auto inside = box_pixels(grown);
  size_t outside = 0;
  for (size_t i = 0; i < changed.size(); ++i) outside += changed[i] && !inside[i];
  EXPECT_EQ(outside, 0u);
}

TEST_P(marked_photo, the_person_mask_covers_the_person_and_only_the_person) {
  gpupixel::VNNPortraitSegmenter segmenter;
  ASSERT_TRUE(segmenter.Init(effects_test::build_root().toStdString() + "/models"));
  const int w = segmenter.GetMaskWidth(), h = segmenter.GetMaskHeight();
  std::vector<unsigned char> mask(static_cast<size_t>(w) * h, 0);
  const QImage &picture = photo_.picture;
  ASSERT_TRUE(segmenter.Apply(picture.constBits(), picture.width(), picture.height(), mask.data(), w, h));
  // Stretched over the photo as the background filters stretch it.
  const QImage stretched = QImage(mask.data(), w, h, w, QImage::Format_Grayscale8)
                               .scaled(size_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const auto person = effects_test::pixels_in(photo_.region("person"), size_);
  size_t both = 0, either = 0;
  QImage errors = picture.copy();
  for (int y = 0; y < size_.height(); ++y) {
    for (int x = 0; x < size_.width(); ++x) {
      const bool masked = stretched.constScanLine(y)[x] >= 128;
      const bool marked = person[static_cast<size_t>(y) * size_.width() + x];
      both += masked && marked;
      either += masked || marked;
      if (masked != marked) errors.setPixelColor(x, y, masked ? QColor(255, 0, 255) : QColor(0, 255, 255));
    }
  }
  const double overlap = double(both) / std::max<size_t>(1, either);
  report("intersection_over_union", overlap);
  effects_test::save_pair(QString::fromLatin1(GetParam()) + QStringLiteral("_person_mask"),
                          effects_test::with_regions(picture, {{QStringLiteral("person"), photo_.region("person")}}),
                          errors);
  EXPECT_GE(overlap, 0.9);
  // What a user sees: the backdrop everywhere but on the person, and a blurred background.
  QImage backdrop(64, 36, QImage::Format_RGBA8888);
  for (int x = 0; x < 64; ++x) {
    for (int y = 0; y < 36; ++y) backdrop.setPixelColor(x, y, QColor(20, 80 + x, 160));
  }
  run(QStringLiteral("background_replace"), [&](engine_params_s &b) {
    b.background_mode = core::beauty::background_replace;
    b.background = backdrop;
  });
  run(QStringLiteral("background_blur"), [](engine_params_s &b) {
    b.background_mode = core::beauty::background_blur;
    b.blur_strength = 1.f;
  });
}

INSTANTIATE_TEST_SUITE_P(photos, marked_photo, testing::Values("astronaut", "grace_hopper"));
