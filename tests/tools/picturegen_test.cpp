// The picture generator's GIF writer, read back by Qt's own GIF reader: pixels, transparency,
// frame count and delays survive, also for pictures long enough to fill the LZW code table.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFileInfo>
#include <QSet>
#include <QGuiApplication>
#include <QImageReader>

#include "gif_writer.h"
#include "pictures.h"

namespace {

QGuiApplication &application() {
  static int argc = 1;
  static char name[] = "picturegen_test";
  static char *argv[] = {name, nullptr};
  static QGuiApplication *app = new QGuiApplication(argc, argv);
  return *app;
}

QList<QImage> decode(const QByteArray &gif, QList<int> *delays = nullptr) {
  QBuffer buffer;
  buffer.setData(gif);
  QImageReader reader(&buffer, "gif");
  QList<QImage> frames;
  for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read()) {
    frames.append(frame.convertToFormat(QImage::Format_ARGB32));
    if (delays) delays->append(reader.nextImageDelay());
  }
  return frames;
}

// Pseudo-random colours from a palette of n entries: a picture that compresses badly.
QImage noise(int side, int colours, quint32 seed) {
  QImage image(side, side, QImage::Format_ARGB32);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int c = static_cast<int>((seed >> 16) % static_cast<quint32>(colours));
      image.setPixel(x, y, qRgb(c * 7 % 256, c * 13 % 256, c * 29 % 256));
    }
  }
  return image;
}

}  // namespace

TEST(gif_writer, frames_read_back_pixel_for_pixel_through_many_code_table_resets) {
  application();
  const QImage first = noise(200, 200, 1);  // 40,000 pixels: the 4096-code table fills often
  const QImage second = noise(200, 7, 2);
  QList<int> delays;
  const QList<QImage> frames = decode(encode_gif({{first, 10}, {second, 50}}), &delays);
  ASSERT_EQ(frames.size(), 2);
  EXPECT_EQ(frames[0], first);
  EXPECT_EQ(frames[1], second);
  EXPECT_EQ(delays[0], 100);
}

TEST(gif_writer, transparent_pixels_stay_transparent_and_more_than_255_colours_are_reduced) {
  application();
  QImage image = noise(40, 1000, 3);
  image.setPixel(0, 0, qRgba(0, 0, 0, 0));
  const QList<QImage> frames = decode(encode_gif({{image, 10}}));
  ASSERT_EQ(frames.size(), 1);
  EXPECT_EQ(qAlpha(frames[0].pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(frames[0].pixel(1, 0)), 255);
  // Each channel lands on the nearest of six levels.
  const QRgb original = image.pixel(5, 5), written = frames[0].pixel(5, 5);
  EXPECT_LE(std::abs(qRed(original) - qRed(written)), 26);
  EXPECT_LE(std::abs(qBlue(original) - qBlue(written)), 26);
}

TEST(gif_writer, frames_of_different_sizes_or_none_give_no_file) {
  application();
  EXPECT_TRUE(encode_gif({}).isEmpty());
  EXPECT_TRUE(encode_gif({{noise(4, 2, 1), 10}, {noise(5, 2, 1), 10}}).isEmpty());
}

TEST(application_pictures, every_picture_is_drawn_and_the_animations_have_frames) {
  application();
  const QList<still_picture_s> stills = still_pictures();
  // Every picture the program draws is one of the committed bundle's files, each drawn once.
  QSet<QString> paths;
  for (const still_picture_s &picture : stills) {
    EXPECT_FALSE(paths.contains(picture.path)) << "drawn twice: " << picture.path.toStdString();
    paths.insert(picture.path);
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral(UI_RESOURCES_DIR "/") + picture.path)) << picture.path.toStdString();
  }
  EXPECT_GE(stills.size(), 22);
  for (const still_picture_s &picture : stills) {
    EXPECT_FALSE(picture.image.isNull()) << picture.path.toStdString();
    // Something is drawn: not every pixel is transparent.
    bool drawn = false;
    for (int y = 0; y < picture.image.height() && !drawn; ++y) {
      for (int x = 0; x < picture.image.width() && !drawn; ++x) drawn = qAlpha(picture.image.pixel(x, y)) > 0;
    }
    EXPECT_TRUE(drawn) << picture.path.toStdString();
  }
  for (const animated_picture_s &animation : animated_pictures()) {
    EXPECT_EQ(decode(encode_gif(animation.frames)).size(), animation.frames.size()) << animation.path.toStdString();
  }
}
