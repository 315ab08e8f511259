/*
 * Supplies the effects tests with folders, pictures and faults, and measures what the engine did
 * to a picture. Pictures are loaded as RGBA8888, and the measuring functions that read raw rows
 * rely on four bytes per pixel with the area inside the picture. pixels_in and changed_pixels both
 * return one byte per pixel at y * width + x, so a marked region and a set of changes can be
 * compared index by index. fail_switch and log_capture alter state of the whole process and undo
 * it in their destructors, so their scope decides which calls they affect.
 */
#include "effects_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTextStream>

namespace fs = std::filesystem;

namespace effects_test {
namespace {

std::mutex log_mutex;
// Null while no log_capture lives. The list and the saved handler are single globals, so only one
// capture may exist at a time; a second would save capture_handler as its own predecessor.
QStringList *log_lines = nullptr;
QtMessageHandler previous_handler = nullptr;

// Keeps messages of the one category and passes every message on, so normal output continues
// during a capture. The inner block ends the lock before forwarding, so the previous handler does
// not run under log_mutex.
void capture_handler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  {
    std::lock_guard<std::mutex> lock(log_mutex);
    if (log_lines && context.category && QString::fromLatin1(context.category) == QLatin1String("vistorcam.gpupixel")) {
      log_lines->append(message);
    }
  }
  if (previous_handler) previous_handler(type, context, message);
}

void copy_tree(const fs::path &from, const fs::path &to) {
  fs::create_directories(to);
  // The landmark model is a link to the packaged file: copy the link, not its 100 MB.
  fs::copy(from, to,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks);
}

}  // namespace

// COMPAT_ROOT must be set, as a path cannot be built from a null pointer. A folder that already
// exists is accepted with its contents, so a clean start needs a new name or a new root. Write
// permission for group and others is removed whatever the umask was; the other permission bits
// stay.
QString scratch_folder(const QString &name) {
  const fs::path folder = fs::path(std::getenv("COMPAT_ROOT")) / "effects" / name.toStdString();
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
  return QString::fromStdString(folder.string());
}

// This is the build tree itself, shared by all tests. A test that changes files should work on
// copy_root_layout instead.
QString build_root() { return QStringLiteral(EFFECTS_BUILD_ROOT); }

QString copy_root_layout(const QString &name) {
  const QString root = scratch_folder(name);
  copy_tree(fs::path(EFFECTS_BUILD_ROOT), root.toStdString());
  return root;
}

QString copy_program_layout(const QString &name) {
  const QString folder = scratch_folder(name);
  const fs::path build(EFFECTS_BUILD_ROOT);
  // Without an overwrite option copy_file throws when the library is already there, so a name
  // serves for one program layout per root.
  fs::copy_file(build / "win" / "bin" / "libgpupixel.dll", fs::path(folder.toStdString()) / "libgpupixel.dll");
  copy_tree(build / "res", fs::path(folder.toStdString()) / "beauty" / "res");
  copy_tree(build / "models", fs::path(folder.toStdString()) / "beauty" / "models");
  return folder;
}

// The variable is process-wide, and the destructor removes it instead of restoring an earlier
// value. Switches therefore do not nest: the inner one would end the outer one's effect.
fail_switch::fail_switch(const char *entries) { qputenv("GPUPIXEL_FAIL", entries); }
fail_switch::~fail_switch() { qunsetenv("GPUPIXEL_FAIL"); }

log_capture::log_capture() {
  // The lock is held across the install. A message from another thread in that moment waits in
  // capture_handler until the list and previous_handler are both set.
  std::lock_guard<std::mutex> lock(log_mutex);
  log_lines = new QStringList();
  previous_handler = qInstallMessageHandler(capture_handler);
}

log_capture::~log_capture() {
  // The old handler goes back first, so new messages no longer come here. Taking the lock
  // afterwards waits for an append in progress, and the null pointer makes a late call skip the
  // list.
  qInstallMessageHandler(previous_handler);
  std::lock_guard<std::mutex> lock(log_mutex);
  delete log_lines;
  log_lines = nullptr;
}

QStringList log_capture::lines() const {
  // Returns a copy made under the lock, so the caller can walk it while other threads log.
  std::lock_guard<std::mutex> lock(log_mutex);
  return log_lines ? *log_lines : QStringList();
}

// Compares whole lines: a text that is only part of a logged line is not found.
bool log_capture::contains(const QString &text) const { return lines().contains(text); }

QImage photo() {
  return QImage(QStringLiteral(EFFECTS_FIXTURES "/astronaut.jpg")).convertToFormat(QImage::Format_RGBA8888);
}

// An unknown name gives an empty polygon, which pixels_in turns into an all-zero set.
QPolygonF marked_photo_s::region(const QString &name) const {
  const auto found = regions.find(name);
  return found == regions.end() ? QPolygonF() : found->second;
}

marked_photo_s marked_photo(const QString &name) {
  marked_photo_s photo;
  photo.picture = QImage(QStringLiteral(EFFECTS_FIXTURES "/") + name + QStringLiteral(".jpg"))
                      .convertToFormat(QImage::Format_RGBA8888);
  QFile file(QStringLiteral(EFFECTS_FIXTURES "/") + name + QStringLiteral(".regions"));
  // Without a regions file the picture is still returned, with no regions and an empty face box.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return photo;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QStringList words = line.split(' ', Qt::SkipEmptyParts);
    std::vector<double> numbers;
    // Word 0 is the name, so the numbers start at 1. A word that is not a number becomes 0 and
    // keeps its place in the pairs.
    for (int i = 1; i < words.size(); ++i) numbers.push_back(words[i].toDouble());
    if (words[0] == QLatin1String("face_box") && numbers.size() == 4) {
      // The four numbers are two corners, not a position and a size: 10 20 110 140 is a box 100
      // wide and 120 high.
      photo.face_box = QRectF(QPointF(numbers[0], numbers[1]), QPointF(numbers[2], numbers[3]));
      continue;
    }
    QPolygonF polygon;
    // Numbers are taken as x, y pairs and a trailing odd one is dropped. A repeated name replaces
    // the earlier polygon.
    for (size_t i = 0; i + 1 < numbers.size(); i += 2) polygon << QPointF(numbers[i], numbers[i + 1]);
    photo.regions[words[0]] = polygon;
  }
  return photo;
}

namespace {

double distance_to_segment(QPointF p, QPointF a, QPointF b) {
  const QPointF ab = b - a, ap = p - a;
  const double length2 = QPointF::dotProduct(ab, ab);
  // t is the place of the foot point along the segment, held to 0..1 so that points beyond an end
  // measure to that end. For p (5, 3) and the segment (0, 0) to (4, 0), t is 20 / 16, cut to 1,
  // and the distance is about 3.16. A segment of zero length uses t = 0, which avoids dividing by
  // zero.
  const double t = length2 > 0 ? std::clamp(QPointF::dotProduct(ap, ab) / length2, 0.0, 1.0) : 0.0;
  const QPointF nearest = a + t * ab;
  return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

// sRGB (0..255) to CIELAB under D65.
void to_lab(const uchar *rgb, double lab[3]) {
  double linear[3];
  for (int k = 0; k < 3; ++k) {
    const double c = rgb[k] / 255.0;
    linear[k] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  }
  const double x = (0.4124 * linear[0] + 0.3576 * linear[1] + 0.1805 * linear[2]) / 0.95047;
  const double y = 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
  const double z = (0.0193 * linear[0] + 0.1192 * linear[1] + 0.9505 * linear[2]) / 1.08883;
  // Cube root above the limit, a straight line below it where the root would be too steep. Both
  // give 24 / 116 at 216 / 24389, so there is no jump.
  auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
  lab[0] = 116.0 * f(y) - 16.0;
  lab[1] = 500.0 * (f(x) - f(y));
  lab[2] = 200.0 * (f(y) - f(z));
}

}  // namespace

std::vector<uint8_t> pixels_in(const QPolygonF &polygon, QSize size, double distance) {
  std::vector<uint8_t> inside(static_cast<size_t>(size.width()) * size.height(), 0);
  if (polygon.size() < 3) return inside;
  // Only the surroundings of the polygon are visited. The margin of distance + 1 keeps pixels that
  // are outside the polygon but within reach; the loops then clip to the picture.
  const QRectF bounds = polygon.boundingRect().adjusted(-distance - 1, -distance - 1, distance + 1, distance + 1);
  for (int y = std::max(0, int(bounds.top())); y < std::min(size.height(), int(bounds.bottom()) + 1); ++y) {
    for (int x = std::max(0, int(bounds.left())); x < std::min(size.width(), int(bounds.right()) + 1); ++x) {
      const QPointF p(x, y);
      bool in = polygon.containsPoint(p, Qt::OddEvenFill);
      // Edge distances are computed only for pixels not already inside, and the search stops at
      // the first near edge. The modulo joins the last point to the first, so an open line is
      // treated as closed here.
      for (int i = 0; !in && distance > 0 && i < polygon.size(); ++i) {
        in = distance_to_segment(p, polygon[i], polygon[(i + 1) % polygon.size()]) <= distance;
      }
      inside[static_cast<size_t>(y) * size.width() + x] = in ? 1 : 0;
    }
  }
  return inside;
}

// Both pictures must have the same size, since rows of b are read with the dimensions of a.
std::vector<uint8_t> changed_pixels(const QImage &before, const QImage &after, double threshold) {
  const QImage a = before.convertToFormat(QImage::Format_RGBA8888), b = after.convertToFormat(QImage::Format_RGBA8888);
  std::vector<uint8_t> changed(static_cast<size_t>(a.width()) * a.height(), 0);
  for (int y = 0; y < a.height(); ++y) {
    const uchar *p = a.constScanLine(y), *q = b.constScanLine(y);
    for (int x = 0; x < a.width(); ++x) {
      // Equal RGB skips the costly conversion and leaves 0. Alpha is not compared.
      if (std::memcmp(p + x * 4, q + x * 4, 3) == 0) continue;
      double l1[3], l2[3];
      to_lab(p + x * 4, l1);
      to_lab(q + x * 4, l2);
      // Plain distance in L, a and b: differences of 2, 2 and 1 give exactly 3, which the default
      // threshold of 3 does not count as changed.
      const double delta = std::sqrt((l1[0] - l2[0]) * (l1[0] - l2[0]) + (l1[1] - l2[1]) * (l1[1] - l2[1]) +
                                     (l1[2] - l2[2]) * (l1[2] - l2[2]));
      changed[static_cast<size_t>(y) * a.width() + x] = delta > threshold ? 1 : 0;
    }
  }
  return changed;
}

QImage with_regions(const QImage &picture, const std::map<QString, QPolygonF> &regions) {
  QImage marked = picture.convertToFormat(QImage::Format_RGBA8888);
  QPainter painter(&marked);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor colours[] = {Qt::green, Qt::cyan, Qt::yellow, Qt::magenta, Qt::blue, Qt::red};
  int next = 0;
  for (const auto &[name, polygon] : regions) {
    // The map is sorted by name, so the same set of regions gets the same colours each time; after
    // six they repeat.
    painter.setPen(QPen(colours[next++ % 6], 1.0));
    // Pixel x, y is drawn from x to x + 1: its centre is at x + 0.5.
    const QPolygonF shown = polygon.translated(0.5, 0.5);
    if (name.endsWith(QLatin1String("_line"))) {
      painter.drawPolyline(shown);
    } else {
      painter.drawPolygon(shown);
    }
  }
  painter.end();
  return marked;
}

QImage photo_frame(int width, int height) {
  QImage frame(width, height, QImage::Format_RGBA8888);
  frame.fill(QColor(90, 96, 104));
  // The photo is square, so it becomes height x height and is centred: in a 640 x 480 frame it
  // covers x from 80 to 559. In a frame narrower than high the offset is negative and the sides
  // are cut off.
  const QImage picture = photo().scaled(height, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPainter painter(&frame);
  painter.drawImage((width - picture.width()) / 2, 0, picture);
  return frame;
}

core::av::video_frame_s to_frame(const QImage &rgba) {
  const QImage picture = rgba.convertToFormat(QImage::Format_RGBA8888);
  core::av::video_frame_s frame;
  frame.width = picture.width();
  frame.height = picture.height();
  frame.stride = picture.width() * 4;
  frame.format = core::av::pixel_format_rgba;
  frame.data.resize(static_cast<qsizetype>(frame.stride) * frame.height);
  for (int y = 0; y < frame.height; ++y) {
    memcpy(frame.data.data() + static_cast<qsizetype>(frame.stride) * y, picture.constScanLine(y), frame.stride);
  }
  return frame;
}

QImage from_frame(const core::av::video_frame_s &frame) {
  // This constructor only wraps the frame's bytes. The copy gives the result its own memory, so it
  // may outlive the frame.
  return QImage(reinterpret_cast<const uchar *>(frame.data.constData()), frame.width, frame.height, frame.stride,
                QImage::Format_RGBA8888)
      .copy();
}

QRect face_box(const core::beauty::face_landmarks &face) {
  // Needs at least one point, as the first pair seeds the limits.
  float min_x = face[0], max_x = face[0], min_y = face[1], max_y = face[1];
  for (size_t i = 0; i + 1 < face.size(); i += 2) {
    min_x = std::min(min_x, face[i]);
    max_x = std::max(max_x, face[i]);
    min_y = std::min(min_y, face[i + 1]);
    max_y = std::max(max_y, face[i + 1]);
  }
  // Coordinates are truncated and both corners belong to the QRect: x from 10.9 to 20.2 gives 10
  // to 20, a width of 11.
  return QRect(QPoint(static_cast<int>(min_x), static_cast<int>(min_y)),
               QPoint(static_cast<int>(max_x), static_cast<int>(max_y)));
}

double mean_abs_difference(const QImage &a, const QImage &b, const QRect &area) {
  double sum = 0;
  long count = 0;
  // QRect's bottom and right are the last row and column inside, hence <=. An empty area runs no
  // loop and returns 0.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const uchar *p = a.constScanLine(y), *q = b.constScanLine(y);
    for (int x = area.left(); x <= area.right(); ++x) {
      for (int k = 0; k < 3; ++k) sum += std::abs(p[x * 4 + k] - q[x * 4 + k]);
      count += 3;
    }
  }
  return count ? sum / count : 0.0;
}

int max_abs_difference(const QImage &a, const QImage &b, const QRect &area) {
  int most = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const uchar *p = a.constScanLine(y), *q = b.constScanLine(y);
    for (int x = area.left(); x <= area.right(); ++x) {
      for (int k = 0; k < 3; ++k) most = std::max(most, std::abs(p[x * 4 + k] - q[x * 4 + k]));
    }
  }
  return most;
}

double detail_energy(const QImage &picture, const QRect &area) {
  double sum = 0;
  long count = 0;
  // The outer ring of the area is left out so that the 3 x 3 window stays inside it. An area under
  // 3 pixels in either direction gives 0.
  for (int y = area.top() + 1; y < area.bottom(); ++y) {
    for (int x = area.left() + 1; x < area.right(); ++x) {
      for (int k = 0; k < 3; ++k) {
        int neighbourhood = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) neighbourhood += picture.constScanLine(y + dy)[(x + dx) * 4 + k];
        }
        // The mean includes the pixel itself. A value of 90 among eight zeros has mean 10, so it
        // adds 80 * 80 = 6400, while a flat patch adds nothing.
        const double d = picture.constScanLine(y)[x * 4 + k] - neighbourhood / 9.0;
        sum += d * d;
        ++count;
      }
    }
  }
  return count ? sum / count : 0.0;
}

double redness(const QImage &picture, const QRect &area) {
  double sum = 0;
  long count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const uchar *p = picture.constScanLine(y);
    // The difference is signed, so an area with more green than red gives a negative mean.
    for (int x = area.left(); x <= area.right(); ++x, ++count) sum += p[x * 4] - p[x * 4 + 1];
  }
  return count ? sum / count : 0.0;
}

void save_pair(const QString &name, const QImage &before, const QImage &after) {
  QDir().mkpath(QStringLiteral(EFFECTS_ARTIFACTS));
  const QString base = QStringLiteral(EFFECTS_ARTIFACTS "/") + name;
  before.save(base + QStringLiteral("_before.png"));
  after.save(base + QStringLiteral("_after.png"));
  QImage pair(before.width() + after.width(), std::max(before.height(), after.height()), QImage::Format_RGBA8888);
  pair.fill(Qt::black);
  QPainter painter(&pair);
  painter.drawImage(0, 0, before);
  painter.drawImage(before.width(), 0, after);
  // Painting must be finished before the picture is saved.
  painter.end();
  pair.save(base + QStringLiteral("_pair.png"));
}

}  // namespace effects_test
