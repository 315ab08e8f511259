#include "effects_support.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QPainter>

namespace fs = std::filesystem;

namespace effects_test {
namespace {

std::mutex log_mutex;
QStringList *log_lines = nullptr;
QtMessageHandler previous_handler = nullptr;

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
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

}  // namespace

QString scratch_folder(const QString &name) {
  const fs::path folder = fs::path(std::getenv("COMPAT_ROOT")) / "effects" / name.toStdString();
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
  return QString::fromStdString(folder.string());
}

QString build_root() { return QStringLiteral(EFFECTS_BUILD_ROOT); }

QString copy_root_layout(const QString &name) {
  const QString root = scratch_folder(name);
  copy_tree(fs::path(EFFECTS_BUILD_ROOT), root.toStdString());
  return root;
}

QString copy_program_layout(const QString &name) {
  const QString folder = scratch_folder(name);
  const fs::path build(EFFECTS_BUILD_ROOT);
  fs::copy_file(build / "win" / "bin" / "libgpupixel.dll", fs::path(folder.toStdString()) / "libgpupixel.dll");
  copy_tree(build / "res", fs::path(folder.toStdString()) / "beauty" / "res");
  copy_tree(build / "models", fs::path(folder.toStdString()) / "beauty" / "models");
  return folder;
}

fail_switch::fail_switch(const char *entries) { qputenv("GPUPIXEL_FAIL", entries); }
fail_switch::~fail_switch() { qunsetenv("GPUPIXEL_FAIL"); }

log_capture::log_capture() {
  std::lock_guard<std::mutex> lock(log_mutex);
  log_lines = new QStringList();
  previous_handler = qInstallMessageHandler(capture_handler);
}

log_capture::~log_capture() {
  qInstallMessageHandler(previous_handler);
  std::lock_guard<std::mutex> lock(log_mutex);
  delete log_lines;
  log_lines = nullptr;
}

QStringList log_capture::lines() const {
  std::lock_guard<std::mutex> lock(log_mutex);
  return log_lines ? *log_lines : QStringList();
}

bool log_capture::contains(const QString &text) const { return lines().contains(text); }

QImage photo() {
  return QImage(QStringLiteral(EFFECTS_FIXTURES "/astronaut.jpg")).convertToFormat(QImage::Format_RGBA8888);
}

QImage photo_frame(int width, int height) {
  QImage frame(width, height, QImage::Format_RGBA8888);
  frame.fill(QColor(90, 96, 104));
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
  return QImage(reinterpret_cast<const uchar *>(frame.data.constData()), frame.width, frame.height, frame.stride,
                QImage::Format_RGBA8888)
      .copy();
}

QRect face_box(const core::beauty::face_landmarks &face) {
  float min_x = face[0], max_x = face[0], min_y = face[1], max_y = face[1];
  for (size_t i = 0; i + 1 < face.size(); i += 2) {
    min_x = std::min(min_x, face[i]);
    max_x = std::max(max_x, face[i]);
    min_y = std::min(min_y, face[i + 1]);
    max_y = std::max(max_y, face[i + 1]);
  }
  return QRect(QPoint(static_cast<int>(min_x), static_cast<int>(min_y)), QPoint(static_cast<int>(max_x), static_cast<int>(max_y)));
}

double mean_abs_difference(const QImage &a, const QImage &b, const QRect &area) {
  double sum = 0;
  long count = 0;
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
  for (int y = area.top() + 1; y < area.bottom(); ++y) {
    for (int x = area.left() + 1; x < area.right(); ++x) {
      for (int k = 0; k < 3; ++k) {
        int neighbourhood = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) neighbourhood += picture.constScanLine(y + dy)[(x + dx) * 4 + k];
        }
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
  painter.end();
  pair.save(base + QStringLiteral("_pair.png"));
}

}  // namespace effects_test
