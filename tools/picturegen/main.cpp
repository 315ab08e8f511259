// picturegen OUTPUT_FOLDER: draws the application's pictures into OUTPUT_FOLDER (the resource
// folder of the user interface), creating subfolders, and checks that each file reads back.
// Exit code 0 when every picture was written and read back, 1 otherwise.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>

#include <cstdio>

#include "pictures.h"

namespace {

bool write_file(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: picturegen OUTPUT_FOLDER\n");
    return 1;
  }
  const QDir root(QString::fromLocal8Bit(argv[1]));
  bool ok = true;
  for (const still_picture_s &picture : still_pictures()) {
    const QString path = root.filePath(picture.path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const char *format = path.endsWith(".jpg") ? "JPG" : "PNG";
    if (!picture.image.save(path, format, path.endsWith(".jpg") ? 88 : -1) || QImage(path).isNull()) {
      std::fprintf(stderr, "picturegen: cannot write %s\n", qPrintable(path));
      ok = false;
    }
  }
  for (const animated_picture_s &picture : animated_pictures()) {
    const QString path = root.filePath(picture.path);
    QImageReader reader;
    if (!write_file(path, encode_gif(picture.frames)) ||
        (reader.setFileName(path), reader.imageCount()) != picture.frames.size()) {
      std::fprintf(stderr, "picturegen: cannot write %s\n", qPrintable(path));
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
