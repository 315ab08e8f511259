// The on-screen text overlay: counters, cache key, text sizes and margins, and what it writes
// into frames of every pixel format.
#include "core/av/osd_overlay.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>

#include <memory>

namespace {

using core::av::osd_overlay;
using core::av::video_frame_s;

// One program has a font resource and one has none; their tests carry different suite names.
#ifdef OSD_TEST_FONT_FAMILY
#define OSD_SUITE osd_overlay_with_resource_font
#else
#define OSD_SUITE osd_overlay_with_default_font
#endif

// Each test gets a fresh overlay whose clock is now_, so time moves only when a test changes it
// and the frame-rate window and date line are repeatable. The application object is shared by the
// suite, because Qt needs one before fonts can be used.
class OSD_SUITE : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QGuiApplication::instance()) {
      // QGuiApplication keeps references to argc and argv, so they are static and outlive this
      // function.
      static int argc = 1;
      static char name[] = "osd_overlay_test";
      static char *argv[] = {name, nullptr};
      app_ = new QGuiApplication(argc, argv);
    }
  }

  static video_frame_s gray_frame(int width, int height, int format) {
    const int bpp = core::av::bytes_per_pixel(format);
    video_frame_s frame;
    frame.width = width;
    frame.height = height;
    frame.format = format;
    frame.stride = width * bpp;
    frame.data = QByteArray(static_cast<qsizetype>(frame.stride) * height, char(80));
    // Byte 3 of each pixel is alpha in both four-byte formats. It is set to opaque so that the
    // drawing tests can check that it stays 255.
    if (bpp == 4) {
      for (qsizetype i = 3; i < frame.data.size(); i += 4) frame.data[i] = char(255);
    }
    return frame;
  }

  qint64 now_ = 1'700'000'000'000;
  // The lambda reads now_ at every call, so a test moves the overlay's time by adding to now_.
  osd_overlay overlay_{[this] { return now_; }};
  static inline QGuiApplication *app_ = nullptr;
};

// Bounding box of the bytes that differ between two frames of one size, in pixels.
QRect changed_area(const video_frame_s &before, const video_frame_s &after) {
  const int bpp = core::av::bytes_per_pixel(before.format);
  QRect area;
  for (int y = 0; y < before.height; ++y) {
    for (int x = 0; x < before.width; ++x) {
      const qsizetype at = static_cast<qsizetype>(y) * before.stride + x * bpp;
      // Uniting with the null starting rectangle gives just the new pixel, so the result stays
      // empty when nothing differs. Both frames must share size, format and stride, as one offset
      // serves for both.
      if (before.data.mid(at, bpp) != after.data.mid(at, bpp)) area |= QRect(x, y, 1, 1);
    }
  }
  return area;
}

TEST_F(OSD_SUITE, with_both_lines_off_leaves_the_frame_alone_but_keeps_counting) {
  video_frame_s frame = gray_frame(64, 48, core::av::pixel_format_rgba);
  const QByteArray before = frame.data;
  // The draws fall at 0, 100, up to 1000 ms, so the eleventh closes the window. Five of them carry
  // 1000 bytes, which gives 5000 / 11.
  for (int i = 0; i <= 10; ++i) {
    frame.encoded_size = i % 2 ? 1000 : 0;  // frames without a packet size count as 0
    overlay_.draw(frame);
    now_ += 100;
  }
  EXPECT_EQ(frame.data, before);
  EXPECT_EQ(overlay_.fps(), 11);  // 11 frames counted when the window passed 999 ms
  EXPECT_NEAR(overlay_.average_bytes(), 5000.0 / 11.0, 1e-9);
  EXPECT_TRUE(overlay_.key().isEmpty());
}

TEST_F(OSD_SUITE, averages_the_packet_sizes_of_the_last_thirty_frames) {
  video_frame_s frame = gray_frame(16, 16, core::av::pixel_format_rgb24);
  for (int i = 0; i < 40; ++i) {
    // Frames 10 to 39 are the last thirty, all of 300 bytes. A single large frame left in the
    // window would lift the average far above 300.
    frame.encoded_size = i < 10 ? 100000 : 300;
    overlay_.draw(frame);
  }
  EXPECT_DOUBLE_EQ(overlay_.average_bytes(), 300.0);
}

TEST_F(OSD_SUITE, pixel_size_and_margin_follow_the_frame_height) {
  struct case_s {
    int height, pixel_size, margin;
  };
  // The expected sizes fit height / 36 in whole numbers, held between 14 and 48: 1080 gives 30,
  // 480 gives 13 and is raised to 14, 2160 gives 60 and is lowered to 48. The margin is a quarter
  // of that, rounded down: 30 / 4 is 7.
  for (const case_s c :
       {case_s{100, 14, 3}, case_s{480, 14, 3}, case_s{1080, 30, 7}, case_s{1763, 48, 12}, case_s{2160, 48, 12}}) {
    SCOPED_TRACE(c.height);
    EXPECT_EQ(core::av::osd_pixel_size(c.height), c.pixel_size);
    EXPECT_EQ(core::av::osd_pixel_size(c.height) / 4, c.margin);
  }
}

TEST_F(OSD_SUITE, builds_the_date_line_and_the_information_line) {
  const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
  // The size uses 1024 bytes to a KB, 51200 / 1024 = 50.00, while the bit rate uses 1000: 51200 x
  // 30 x 8 / 1000 = 12288.0.
  EXPECT_EQ(core::av::osd_text_lines(when, 1920, 1080, 30, 51200.0, true, true),
            (QStringList{"2026-03-04 05:06:07", "1920x1080 | 30 FPS | 50.00 KB | 12288.0 kbps"}));
  EXPECT_EQ(core::av::osd_text_lines(when, 640, 480, 0, 0.0, false, true),
            (QStringList{"640x480 | 0 FPS | 0.00 KB | 0.0 kbps"}));
  EXPECT_EQ(core::av::osd_text_lines(when, 640, 480, 0, 0.0, true, false), (QStringList{"2026-03-04 05:06:07"}));
}

TEST_F(OSD_SUITE, draws_white_text_at_the_margin_in_every_pixel_format) {
  for (int format : {core::av::pixel_format_rgba, core::av::pixel_format_bgra, core::av::pixel_format_rgb24}) {
    SCOPED_TRACE(format);
    // A new overlay for each format, so that no text image or counter carries over from the
    // previous one.
    osd_overlay overlay([this] { return now_; });
    overlay.time_enabled = true;
    overlay.info_enabled = true;
    video_frame_s frame = gray_frame(640, 480, format);
    // This copy shares its bytes with frame until one of them is written. draw has to detach
    // first, or the text would show up here too.
    const video_frame_s before = frame;
    overlay.draw(frame);

    EXPECT_EQ(before.data, gray_frame(640, 480, format).data) << "a shared copy was written";
    const QRect area = changed_area(before, frame);
    ASSERT_FALSE(area.isEmpty());
    EXPECT_GE(area.left(), 3);
    EXPECT_GE(area.top(), 3);
    // The changes must lie inside the text image placed at the margin, which is 14 / 4 = 3 for 480
    // rows.
    EXPECT_LE(area.right(), 3 + overlay.text_image().width() - 1);
    EXPECT_LE(area.bottom(), 3 + overlay.text_image().height() - 1);

    const int bpp = core::av::bytes_per_pixel(format);
    bool saw_white = false;
    for (qsizetype at = 0; at < frame.data.size(); at += bpp) {
      const auto *p = reinterpret_cast<const uchar *>(frame.data.constData()) + at;
      // White blended over an even grey keeps the three colour bytes equal, in whichever order the
      // format stores them.
      ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "text is not grey or white at byte " << at;
      if (bpp == 4) {
        ASSERT_EQ(p[3], 255);
      }
      saw_white = saw_white || p[0] == 255;
    }
    EXPECT_TRUE(saw_white);
  }
}

TEST_F(OSD_SUITE, text_image_holds_its_lines_with_a_quarter_pixel_size_gap) {
  overlay_.time_enabled = true;
  video_frame_s frame = gray_frame(1920, 1080, core::av::pixel_format_rgba);
  overlay_.draw(frame);
  QFont font;
  font.setPixelSize(30);
  // The family is set only when there is one, so the metrics here are taken from the same font the
  // overlay uses.
  if (!core::av::osd_font_family().isEmpty()) font.setFamily(core::av::osd_font_family());
  const QFontMetrics metrics(font);
  EXPECT_EQ(overlay_.text_image().height(), metrics.height());
  EXPECT_EQ(overlay_.text_image().format(), QImage::Format_ARGB32_Premultiplied);

  overlay_.info_enabled = true;
  overlay_.draw(frame);
  // The gap between the lines is 30 / 4 = 7 pixels.
  EXPECT_EQ(overlay_.text_image().height(), 2 * metrics.height() + 7);
  int widest = 0;
  for (const QString &line :
       core::av::osd_text_lines(QDateTime::fromMSecsSinceEpoch(now_), 1920, 1080, 0, 0.0, true, true)) {
    widest = std::max(widest, metrics.horizontalAdvance(line));
  }
  EXPECT_EQ(overlay_.text_image().width(), widest);
}

TEST_F(OSD_SUITE, rebuilds_the_text_only_when_its_key_changes) {
  overlay_.time_enabled = true;
  video_frame_s frame = gray_frame(64, 48, core::av::pixel_format_rgba);
  overlay_.draw(frame);
  // The key holds the clock in whole seconds, the frame size, the frame rate, the average size and
  // one digit for each switch, time first.
  EXPECT_EQ(overlay_.key(), QStringLiteral("1700000000|64x48|0|0.0|10"));
  const qint64 first = overlay_.text_image().cacheKey();

  // Half a second later the clock is still in second 1700000000, so the key is the same and the
  // image must be reused. An equal cacheKey means the QImage was neither replaced nor changed.
  now_ += 500;
  overlay_.draw(frame);
  EXPECT_EQ(overlay_.text_image().cacheKey(), first);

  now_ += 500;  // the next second, and the first finished frame-rate window (3 frames)
  overlay_.draw(frame);
  EXPECT_EQ(overlay_.key(), QStringLiteral("1700000001|64x48|3|0.0|10"));
  const qint64 second = overlay_.text_image().cacheKey();
  EXPECT_NE(second, first);

  overlay_.info_enabled = true;  // a switch rebuilds within the same second
  overlay_.draw(frame);
  EXPECT_EQ(overlay_.key(), QStringLiteral("1700000001|64x48|3|0.0|11"));
  EXPECT_NE(overlay_.text_image().cacheKey(), second);
}

TEST_F(OSD_SUITE, font_family_comes_from_the_resource_or_falls_back_to_the_default) {
#ifdef OSD_TEST_FONT_FAMILY
  EXPECT_EQ(core::av::osd_font_family(), QStringLiteral(OSD_TEST_FONT_FAMILY));
#else
  // Without a resource font the name is empty, which tells callers to leave the default font's
  // family alone.
  EXPECT_TRUE(core::av::osd_font_family().isEmpty());
#endif
}

}  // namespace
