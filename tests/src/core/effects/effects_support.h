// Shared pieces of the effects tests: runtime layouts made in the test's own machine root, the
// test photograph, picture measurements and the before/after pictures for a person.
#pragma once

#include <map>
#include <vector>

#include <QImage>
#include <QPolygonF>
#include <QRect>
#include <QString>
#include <QStringList>

#include "core/av/video_frame.h"
#include "core/effects/engine_params.h"

namespace effects_test {

// A fresh folder below this test's COMPAT_ROOT.
QString scratch_folder(const QString &name);
// The build's root layout (win/bin/libgpupixel.dll, res, models).
QString build_root();
// A copy of the build's root layout below the scratch folder; the library file is a copy of the
// real one.
QString copy_root_layout(const QString &name);
// A complete program-folder layout (libgpupixel.dll beside, "beauty" with res and models).
QString copy_program_layout(const QString &name);

// Sets GPUPIXEL_FAIL for the life of the object.
class fail_switch {
 public:
  explicit fail_switch(const char *entries);
  ~fail_switch();
};

// Collects the lines logged through "vistorcam.gpupixel" while it lives.
class log_capture {
 public:
  log_capture();
  ~log_capture();
  QStringList lines() const;
  bool contains(const QString &text) const;
};

// The test photograph, 384 x 384, 8-bit RGBA; and an upscaled frame of any size holding it.
QImage photo();
QImage photo_frame(int width, int height);
// A frame record holding the picture's bytes in format 1.
core::av::video_frame_s to_frame(const QImage &rgba);
QImage from_frame(const core::av::video_frame_s &frame);

// A photograph of the fixture folder (data/<name>.jpg) and the regions marked on it by hand
// (data/<name>.regions): the face box, the lips' outer edge and mouth opening, the cheeks, the
// jaw line (an open line) and the person's outline, in the photo's pixels.
struct marked_photo_s {
  QImage picture;  // 8-bit RGBA
  QRectF face_box;
  std::map<QString, QPolygonF> regions;  // lips_outer, lips_inner (may be missing), cheek_left,
                                         // cheek_right, jaw_line, person
  QPolygonF region(const QString &name) const;
};
marked_photo_s marked_photo(const QString &name);

// Pixel sets of a picture's size, one byte per pixel (1 inside): a pixel belongs to a polygon when
// its centre point (x, y) lies inside; grown by distance pixels when distance > 0.
std::vector<uint8_t> pixels_in(const QPolygonF &polygon, QSize size, double distance = 0.0);
// The pixels whose colour moved by more than threshold in CIELAB (delta E, CIE 1976).
std::vector<uint8_t> changed_pixels(const QImage &before, const QImage &after, double threshold = 3.0);
// The picture with the polygons drawn over it (open lines for names ending in "_line").
QImage with_regions(const QImage &picture, const std::map<QString, QPolygonF> &regions);

// Face boxes measured from landmarks (bounding box of the points).
QRect face_box(const core::beauty::face_landmarks &face);

double mean_abs_difference(const QImage &a, const QImage &b, const QRect &area);
int max_abs_difference(const QImage &a, const QImage &b, const QRect &area);
// Mean of squared differences to the 3x3 neighbourhood mean: texture energy.
double detail_energy(const QImage &picture, const QRect &area);
// Mean of R - G over the area.
double redness(const QImage &picture, const QRect &area);

// Saves before and after side by side, and each alone, as <name>_before.png / _after.png /
// _pair.png in the artifacts folder.
void save_pair(const QString &name, const QImage &before, const QImage &after);

}  // namespace effects_test
