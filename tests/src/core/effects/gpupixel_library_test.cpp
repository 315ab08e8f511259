// The effects library's own surface: the face limit of the detector, chains that report a failed
// stage, and the segmenter's mask.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QPainter>

#include "effects_support.h"
#include "gpupixel/gpupixel.h"

namespace {

class gpupixel_surface : public testing::Test {
 protected:
  void SetUp() override { gpupixel::GPUPixel::SetResourcePath(effects_test::build_root().toStdString()); }
};

// Three copies of the photograph's face, of three sizes, side by side.
QImage three_faces() {
  const QImage face = effects_test::photo().copy(100, 20, 140, 160);
  QImage row(600, 240, QImage::Format_RGBA8888);
  row.fill(QColor(200, 200, 205));
  QPainter painter(&row);
  painter.drawImage(QRect(0, 20, 210, 240), face);
  painter.drawImage(QRect(215, 40, 175, 200), face);
  painter.drawImage(QRect(400, 50, 158, 180), face);
  return row;
}

}  // namespace

TEST_F(gpupixel_surface, the_detector_returns_at_most_its_limit_largest_first) {
  auto detector = gpupixel::FaceDetector::Create();
  ASSERT_TRUE(detector && detector->IsReady());
  const QImage row = three_faces();
  for (int limit : {1, 2, 3}) {
    detector->SetMaxDetectFaces(limit);
    const auto faces = detector->DetectAll(row.constBits(), row.width(), row.height(), row.width() * 4,
                                           gpupixel::GPUPIXEL_MODE_FMT, gpupixel::GPUPIXEL_FRAME_TYPE);
    ASSERT_EQ(static_cast<int>(faces.size()), limit);
    for (const auto &face : faces) ASSERT_EQ(static_cast<int>(face.size()), gpupixel::kLandmarkFloats);
    EXPECT_LT(faces[0][gpupixel::kChin * 2], 210.f);  // the largest face is the left one
  }
  detector->SetMaxDetectFaces(9);
  EXPECT_EQ(detector
                ->DetectAll(row.constBits(), row.width(), row.height(), row.width() * 4, gpupixel::GPUPIXEL_MODE_FMT,
                            gpupixel::GPUPIXEL_FRAME_TYPE)
                .size(),
            3u);
  EXPECT_TRUE(detector
                  ->DetectAll(row.constBits(), row.width(), row.height(), row.width() * 2, gpupixel::GPUPIXEL_MODE_FMT,
                              gpupixel::GPUPIXEL_FRAME_TYPE)
                  .empty());
  effects_test::fail_switch fail("FaceDetector::DetectAll");
  EXPECT_TRUE(detector
                  ->DetectAll(row.constBits(), row.width(), row.height(), row.width() * 4, gpupixel::GPUPIXEL_MODE_FMT,
                              gpupixel::GPUPIXEL_FRAME_TYPE)
                  .empty());
}

// The landmark model (some 100 MB) is read when the first face needs its points, not when a
// detector or a segmenter is made: an unreadable model shows only then, as no face at all. A
// missing one leaves the detector not ready.
TEST_F(gpupixel_surface, the_landmark_model_is_read_on_the_first_face_found) {
  const QString root = effects_test::copy_root_layout("unreadable_model");
  const std::string model = root.toStdString() + "/models/" + gpupixel::resources::kLandmarkModel;
  std::filesystem::remove(model);
  std::ofstream(model) << "not a shape predictor";
  gpupixel::GPUPixel::SetResourcePath(root.toStdString());
  auto detector = gpupixel::FaceDetector::Create();
  ASSERT_TRUE(detector);
  EXPECT_TRUE(detector->IsReady());
  gpupixel::VNNPortraitSegmenter segmenter;
  EXPECT_TRUE(segmenter.Init(root.toStdString() + "/models"));
  const QImage photo = effects_test::photo();
  EXPECT_TRUE(detector
                  ->DetectAll(photo.constBits(), photo.width(), photo.height(), photo.width() * 4,
                              gpupixel::GPUPIXEL_MODE_FMT, gpupixel::GPUPIXEL_FRAME_TYPE)
                  .empty());
  std::vector<unsigned char> mask(static_cast<size_t>(segmenter.GetMaskWidth()) * segmenter.GetMaskHeight());
  EXPECT_FALSE(segmenter.Apply(photo.constBits(), photo.width(), photo.height(), mask.data(), segmenter.GetMaskWidth(),
                               segmenter.GetMaskHeight()));
  std::filesystem::remove(model);
  EXPECT_FALSE(gpupixel::FaceDetector::Create()->IsReady());
  gpupixel::VNNPortraitSegmenter without;
  EXPECT_FALSE(without.Init(root.toStdString() + "/models"));
}

TEST_F(gpupixel_surface, the_landmarks_sit_on_the_face_features) {
  auto detector = gpupixel::FaceDetector::Create();
  const QImage photo = effects_test::photo();
  const auto faces = detector->DetectAll(photo.constBits(), photo.width(), photo.height(), photo.width() * 4,
                                         gpupixel::GPUPIXEL_MODE_FMT, gpupixel::GPUPIXEL_FRAME_TYPE);
  ASSERT_EQ(faces.size(), 1u);
  const auto &f = faces[0];
  auto at = [&](int index) { return QPointF(f[index * 2], f[index * 2 + 1]); };
  // Measured by hand on the photograph: eyes near (150, 76) and (186, 76), mouth near (168, 110).
  EXPECT_NEAR(at(gpupixel::kLeftEye).x(), 150, 6);
  EXPECT_NEAR(at(gpupixel::kRightEye).x(), 186, 6);
  EXPECT_NEAR(at(gpupixel::kLeftEye).y(), 76, 6);
  EXPECT_NEAR(at(gpupixel::kMouthCentre).x(), 168, 6);
  EXPECT_NEAR(at(gpupixel::kMouthCentre).y(), 110, 7);
  QImage marked = photo.copy();
  QPainter painter(&marked);
  painter.setPen(Qt::green);
  for (size_t i = 0; i + 1 < f.size(); i += 2) painter.drawEllipse(QPointF(f[i], f[i + 1]), 1.5, 1.5);
  painter.end();
  effects_test::save_pair("landmarks", photo, marked);
}

TEST_F(gpupixel_surface, a_failed_stage_leaves_the_sink_empty_and_the_next_run_fills_it) {
  const QImage photo = effects_test::photo();
  auto sink = gpupixel::SinkRawData::Create();
  auto filter = gpupixel::FaceReshapeFilter::Create();
  auto run = [&] {
    auto source = gpupixel::SourceImage::CreateFromBuffer(photo.width(), photo.height(), 4, photo.constBits());
    filter->RemoveAllSinks();
    source->AddSink(filter);
    filter->AddSink(sink);
    source->Render();
    return sink->GetRgbaBuffer();
  };
  ASSERT_NE(run(), nullptr);
  EXPECT_EQ(sink->GetWidth(), photo.width());
  {
    effects_test::fail_switch fail("FaceReshapeFilter::Render");
    EXPECT_EQ(run(), nullptr);
  }
  EXPECT_NE(run(), nullptr);
  EXPECT_EQ(gpupixel::SourceImage::CreateFromBuffer(0, 4, 4, photo.constBits()), nullptr);
  EXPECT_EQ(gpupixel::SourceImage::CreateFromBuffer(4, 4, 2, photo.constBits()), nullptr);
  auto blur = gpupixel::BackgroundBlurFilter::Create(4.f);
  auto source = gpupixel::SourceImage::CreateFromBuffer(photo.width(), photo.height(), 4, photo.constBits());
  source->AddSink(blur);
  blur->AddSink(sink);
  source->Render();
  EXPECT_EQ(sink->GetRgbaBuffer(), nullptr);  // a blur without a mask cannot tell person from background
}

TEST_F(gpupixel_surface, the_segmenter_marks_the_person_and_not_the_backdrop) {
  gpupixel::VNNPortraitSegmenter segmenter;
  ASSERT_TRUE(segmenter.Init(effects_test::build_root().toStdString() + "/models"));
  const int w = segmenter.GetMaskWidth(), h = segmenter.GetMaskHeight();
  ASSERT_GT(w, 0);
  std::vector<unsigned char> mask(static_cast<size_t>(w) * h, 0);
  const QImage photo = effects_test::photo();
  ASSERT_TRUE(segmenter.Apply(photo.constBits(), photo.width(), photo.height(), mask.data(), w, h));
  auto at = [&](double x, double y) {
    return mask[static_cast<size_t>(y * h / 384) * w + static_cast<size_t>(x * w / 384)];
  };
  EXPECT_EQ(at(168, 90), 255);   // face
  EXPECT_EQ(at(150, 300), 255);  // chest
  EXPECT_EQ(at(20, 40), 0);      // flag
  EXPECT_EQ(at(250, 20), 0);     // wall
  QImage picture(mask.data(), w, h, w, QImage::Format_Grayscale8);
  effects_test::save_pair("segmenter_mask", photo.scaled(w, h), picture.convertToFormat(QImage::Format_RGBA8888));
  EXPECT_FALSE(segmenter.Apply(photo.constBits(), photo.width(), photo.height(), mask.data(), w + 1, h));
  QImage empty(200, 200, QImage::Format_RGBA8888);
  empty.fill(Qt::gray);
  EXPECT_FALSE(segmenter.Apply(empty.constBits(), 200, 200, mask.data(), w, h));  // nobody to seed from
  gpupixel::VNNPortraitSegmenter missing;
  EXPECT_FALSE(missing.Init("/nonexistent/models"));
}

// A person's body runs out of the picture at its bottom edge: the mask keeps it there, below the
// face, also when the picture is a close-up that ends just under the chin. Where the shirt has
// the wall's colour, nothing tells them apart but the shape: the neck under the chin is kept.
TEST_F(gpupixel_surface, the_segmenter_mask_reaches_the_bottom_edge_under_the_person) {
  gpupixel::VNNPortraitSegmenter segmenter;
  ASSERT_TRUE(segmenter.Init(effects_test::build_root().toStdString() + "/models"));
  auto detector = gpupixel::FaceDetector::Create();
  const int w = segmenter.GetMaskWidth(), h = segmenter.GetMaskHeight();
  const QImage photo = effects_test::photo();
  struct case_s {
    const char *name;
    QImage picture;
    double kept;  // share of the face's width kept at the bottom edge, centred under the chin
  };
  // A close-up whose shirt has the wall's colour from under the chin to the bottom edge: colour
  // alone cannot tell the body from the wall there.
  QImage pale_shirt(220, 150, QImage::Format_RGBA8888);
  {
    const QImage head = photo.copy(95, 10, 150, 130);
    pale_shirt.fill(head.pixelColor(140, 5));
    QPainter painter(&pale_shirt);
    painter.drawImage(35, 0, head);
  }
  const case_s cases[] = {{"whole_photo", photo, 1.0},
                          {"pale_shirt", pale_shirt, 0.4},
                          {"close_up", photo.copy(60, 0, 220, 175), 1.0},
                          {"chin_close_to_the_edge", photo.copy(70, 10, 200, 150), 1.0},
                          {"webcam_frame", effects_test::photo_frame(640, 360), 1.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QImage &picture = c.picture;
    const auto faces = detector->DetectAll(picture.constBits(), picture.width(), picture.height(), picture.width() * 4,
                                           gpupixel::GPUPIXEL_MODE_FMT, gpupixel::GPUPIXEL_FRAME_TYPE);
    ASSERT_EQ(faces.size(), 1u);
    const QRect face = effects_test::face_box(faces[0]);
    std::vector<unsigned char> mask(static_cast<size_t>(w) * h, 0);
    ASSERT_TRUE(segmenter.Apply(picture.constBits(), picture.width(), picture.height(), mask.data(), w, h));
    const QImage shown(mask.data(), w, h, w, QImage::Format_Grayscale8);
    effects_test::save_pair(QStringLiteral("segmenter_bottom_%1").arg(c.name), picture.scaled(w, h),
                            shown.convertToFormat(QImage::Format_RGBA8888));
    // The columns under the chin, that share of the face's width, in the mask's last row.
    const double chin = c.kept >= 1.0 ? face.center().x() : faces[0][gpupixel::kChin * 2];
    const double half = face.width() * c.kept / 2;
    const int first = int((chin - half) * w / picture.width()), last = int((chin + half) * w / picture.width());
    const unsigned char *bottom = &mask[static_cast<size_t>(h - 1) * w];
    for (int x = first; x <= last; ++x) EXPECT_GE(bottom[x], 128) << "mask column " << x;
  }
}
