// The snapshot writer: what lands in the file (read back through libavformat and libavcodec),
// that every pixel format of one picture gives the same JPEG, and the failure codes.
#include "core/rec/write_frame_image.h"

#include "core/errors/error_code.h"
#include "guarded_buffer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace {

using core::av::video_frame_s;

constexpr int k_width = 64;
constexpr int k_height = 48;

struct rgb_s {
  uint8_t r, g, b;
};

// A picture with four flat colour quadrants, so a swapped channel or a lost row shows.
rgb_s pixel_at(int x, int y) {
  // With 64 x 48 pixels, the right half starts at x = 32 and the bottom half at y = 24.
  const bool right = x >= k_width / 2;
  const bool bottom = y >= k_height / 2;
  if (!right && !bottom) return {220, 30, 30};
  if (right && !bottom) return {30, 200, 40};
  if (!right && bottom) return {20, 40, 210};
  return {240, 230, 60};
}

// The picture in the given pixel format, with padding bytes at the end of every row.
video_frame_s make_frame(int format) {
  const int bpp = core::av::bytes_per_pixel(format);
  video_frame_s frame;
  frame.width = k_width;
  frame.height = k_height;
  frame.format = format;
  // Twelve bytes more than a row needs: 64 * 4 + 12 = 268 for the four-byte formats and 64 * 3 +
  // 12 = 204 for RGB24. A writer that took rows to be packed would drift further off with each
  // row.
  frame.stride = k_width * bpp + 12;
  // Everything starts as 0x5a and only the pixels are overwritten, so the padding keeps a value
  // that would show up if it were read as picture.
  frame.data = QByteArray(static_cast<qsizetype>(frame.stride) * k_height, char(0x5a));
  for (int y = 0; y < k_height; ++y) {
    auto *row = reinterpret_cast<uint8_t *>(frame.data.data()) + y * frame.stride;
    for (int x = 0; x < k_width; ++x) {
      const rgb_s c = pixel_at(x, y);
      uint8_t *p = row + x * bpp;
      if (format == core::av::pixel_format_bgra) {
        p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = 255;
      } else {
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
        // RGB24 has no fourth byte; there p[3] would belong to the next pixel or to the padding.
        if (bpp == 4) p[3] = 255;
      }
    }
  }
  return frame;
}

// A file that cannot be opened reads as empty, the same as an empty file, so a caller comparing
// two files has to check first that one of them holds something.
QByteArray read_all(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a file holds when read as an image stream: the images the demuxer splits it into and the
// first image decoded to RGB24.
struct probe_s {
  // Counts each packet of the file, not just the decoded one, so a second image behind the first
  // is noticed.
  int images = 0;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0;
  int height = 0;
  // Stays empty when decoding fails or gives a pixel format that the probe does not convert, so
  // tests check its size before they index it.
  std::vector<rgb_s> pixels;  // first image, row by row
};

// Reads the file with the demuxer named by the caller instead of letting libavformat guess from
// the content. Failures are not reported separately: the result just keeps its defaults from the
// point reached, and the caller's checks on size and image count then fail.
probe_s probe_image_file(const QString &path, const char *demuxer) {
  probe_s result;
  AVFormatContext *fmt = nullptr;
  const QByteArray name = QFile::encodeName(path);
  if (avformat_open_input(&fmt, name.constData(), av_find_input_format(demuxer), nullptr) < 0) {
    return result;
  }
  // From here on each return closes the input. The deleter gets its own copy of the pointer, which
  // is what avformat_close_input() sets to null.
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> fmt_guard(
      fmt, [](AVFormatContext *f) { avformat_close_input(&f); });
  if (avformat_find_stream_info(fmt, nullptr) < 0 || fmt->nb_streams != 1) return result;
  const AVCodecParameters *par = fmt->streams[0]->codecpar;
  result.codec = par->codec_id;

  const AVCodec *decoder = avcodec_find_decoder(par->codec_id);
  // avcodec_alloc_context3() accepts a null decoder, so the decoder and the context can be checked
  // together below.
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext *)> ctx(avcodec_alloc_context3(decoder),
                                                                  [](AVCodecContext *c) { avcodec_free_context(&c); });
  if (!decoder || !ctx || avcodec_parameters_to_context(ctx.get(), par) < 0 ||
      avcodec_open2(ctx.get(), decoder, nullptr) < 0) {
    return result;
  }
  std::unique_ptr<AVPacket, void (*)(AVPacket *)> packet(av_packet_alloc(), [](AVPacket *p) { av_packet_free(&p); });
  std::unique_ptr<AVFrame, void (*)(AVFrame *)> picture(av_frame_alloc(), [](AVFrame *f) { av_frame_free(&f); });
  while (av_read_frame(fmt, packet.get()) >= 0) {
    ++result.images;
    // Only the first image is decoded. A JPEG or PNG packet holds a complete picture, so the frame
    // is expected right after its packet, without flushing the decoder.
    if (result.images == 1 && avcodec_send_packet(ctx.get(), packet.get()) >= 0 &&
        avcodec_receive_frame(ctx.get(), picture.get()) >= 0) {
      result.width = picture->width;
      result.height = picture->height;
      // RGB24 is what the PNG tests count on: a PNG that decoded to a format with alpha would
      // leave the pixels empty and fail their size check.
      if (picture->format == AV_PIX_FMT_RGB24) {
        for (int y = 0; y < picture->height; ++y) {
          const uint8_t *row = picture->data[0] + y * picture->linesize[0];
          for (int x = 0; x < picture->width; ++x) {
            result.pixels.push_back({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
          }
        }
      } else if (picture->format == AV_PIX_FMT_YUVJ420P) {
        // Full-range BT.601, as the JPEG decoder hands it back.
        for (int y = 0; y < picture->height; ++y) {
          // The two chroma planes have half the width and height, so four pixels share a sample:
          // pixel (33, 25) uses chroma column 16 of row 12.
          for (int x = 0; x < picture->width; ++x) {
            const double lum = picture->data[0][y * picture->linesize[0] + x];
            const double cb = picture->data[1][(y / 2) * picture->linesize[1] + x / 2] - 128.0;
            const double cr = picture->data[2][(y / 2) * picture->linesize[2] + x / 2] - 128.0;
            // Adding 0.5 before the cast rounds to the nearest value: 99.6 becomes 100. Values
            // outside 0 to 255 are cut to the range first, since the cast would not do that.
            auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
            result.pixels.push_back(
                {clamp(lum + 1.402 * cr), clamp(lum - 0.344136 * cb - 0.714136 * cr), clamp(lum + 1.772 * cb)});
          }
        }
      }
    }
    // The packet is reused, so its data is released after each read, whether it was decoded or
    // not.
    av_packet_unref(packet.get());
  }
  return result;
}

// Largest channel difference between the decoded picture and the source, away from the quadrant
// edges where JPEG's chroma subsampling legitimately blurs.
int largest_error_inside_quadrants(const probe_s &probe, int edge_margin) {
  int worst = 0;
  for (int y = 0; y < k_height; ++y) {
    for (int x = 0; x < k_width; ++x) {
      // A margin of 4 leaves out columns 29 to 35 and rows 21 to 27. A margin of 0 leaves out
      // nothing, since no distance is below 0.
      if (std::abs(x - k_width / 2) < edge_margin || std::abs(y - k_height / 2) < edge_margin) continue;
      const rgb_s want = pixel_at(x, y);
      // Indexes by the size of the source picture, so the caller has to make sure first that the
      // probe holds k_width * k_height pixels.
      const rgb_s got = probe.pixels[static_cast<size_t>(y) * k_width + x];
      worst = std::max({worst, std::abs(want.r - got.r), std::abs(want.g - got.g), std::abs(want.b - got.b)});
    }
  }
  return worst;
}

// Each test gets its own temporary folder, which is removed together with the fixture, so files of
// the same name in different tests do not meet.
class write_frame_image_test : public ::testing::Test {
 protected:
  QString path(const char *name) const { return dir_.filePath(QString::fromUtf8(name)); }
  QTemporaryDir dir_;
};

// The last argument of write_frame_image() chooses PNG when true and JPEG when false.
TEST_F(write_frame_image_test, writes_a_jpeg_file_holding_exactly_one_image_of_the_picture) {
  const QString file = path("shot.jpg");
  ASSERT_EQ(core::rec::write_frame_image(make_frame(core::av::pixel_format_rgba), file, false), 0);

  const probe_s probe = probe_image_file(file, "jpeg_pipe");
  EXPECT_EQ(probe.codec, AV_CODEC_ID_MJPEG);
  EXPECT_EQ(probe.images, 1);
  ASSERT_EQ(probe.width, k_width);
  ASSERT_EQ(probe.height, k_height);
  ASSERT_EQ(probe.pixels.size(), static_cast<size_t>(k_width * k_height));
  // JPEG is lossy, so each channel may be off by up to 12 away from the edges; a swapped channel
  // or a shifted quadrant is off by far more.
  EXPECT_LE(largest_error_inside_quadrants(probe, 4), 12);
}

// All three formats have to come back with the same pixels, which shows that BGRA is reordered and
// that the row padding is left out. The same file name is used each time, so the later rounds also
// replace an existing file.
TEST_F(write_frame_image_test, writes_a_png_file_holding_exactly_one_image_with_the_exact_pixels) {
  for (int format : {core::av::pixel_format_rgba, core::av::pixel_format_bgra, core::av::pixel_format_rgb24}) {
    SCOPED_TRACE(format);
    const QString file = path("shot.png");
    ASSERT_EQ(core::rec::write_frame_image(make_frame(format), file, true), 0);

    const probe_s probe = probe_image_file(file, "png_pipe");
    EXPECT_EQ(probe.codec, AV_CODEC_ID_PNG);
    EXPECT_EQ(probe.images, 1);
    ASSERT_EQ(probe.width, k_width);
    ASSERT_EQ(probe.height, k_height);
    ASSERT_EQ(probe.pixels.size(), static_cast<size_t>(k_width * k_height));
    // PNG is lossless, so no margin and no difference is allowed, not even at the quadrant edges.
    EXPECT_EQ(largest_error_inside_quadrants(probe, 0), 0);
  }
}

TEST_F(write_frame_image_test, gives_identical_jpegs_for_one_picture_in_every_pixel_format) {
  ASSERT_EQ(core::rec::write_frame_image(make_frame(core::av::pixel_format_rgba), path("rgba.jpg"), false), 0);
  ASSERT_EQ(core::rec::write_frame_image(make_frame(core::av::pixel_format_bgra), path("bgra.jpg"), false), 0);
  ASSERT_EQ(core::rec::write_frame_image(make_frame(core::av::pixel_format_rgb24), path("rgb.jpg"), false), 0);

  const QByteArray rgba = read_all(path("rgba.jpg"));
  // Three files that could not be read would compare equal as empty arrays, so the first has to
  // hold something.
  ASSERT_FALSE(rgba.isEmpty());
  EXPECT_EQ(read_all(path("rgb.jpg")), rgba);
  EXPECT_EQ(read_all(path("bgra.jpg")), rgba);
}

TEST_F(write_frame_image_test, replaces_the_whole_content_of_an_existing_file) {
  const QString file = path("shot.jpg");
  {
    // The block closes the old file before the writer opens it.
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // One MiB is far more than a 64 x 48 JPEG takes, so a writer that only overwrote the start
    // would leave the old tail and the old size behind.
    old.write(QByteArray(1 << 20, 'x'));
  }
  ASSERT_EQ(core::rec::write_frame_image(make_frame(core::av::pixel_format_rgba), file, false), 0);
  const probe_s probe = probe_image_file(file, "jpeg_pipe");
  EXPECT_EQ(probe.images, 1);
  EXPECT_LT(QFile(file).size(), 1 << 20);
}

TEST_F(write_frame_image_test, refuses_frames_that_break_the_frame_rule_with_1004_and_writes_nothing) {
  struct case_s {
    const char *what;
    void (*spoil)(video_frame_s &);
  };
  // Each entry breaks one rule of an otherwise valid RGBA frame with a stride of 268. Its data is
  // 268 * 48 = 12864 bytes, and chop(1) removes only a padding byte of the last row, yet the frame
  // is refused: the data has to cover the full stride of each row.
  const case_s cases[] = {
      {"zero width", [](video_frame_s &f) { f.width = 0; }},
      {"negative height", [](video_frame_s &f) { f.height = -1; }},
      {"unknown format", [](video_frame_s &f) { f.format = 4; }},
      {"stride below a row", [](video_frame_s &f) { f.stride = f.width * 4 - 1; }},
      {"data short of the last row", [](video_frame_s &f) { f.data.chop(1); }},
      {"no data", [](video_frame_s &f) { f.data.clear(); }},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.what);
    // The frame is built anew for each case, so the damage of one case does not carry over into
    // the next.
    video_frame_s frame = make_frame(core::av::pixel_format_rgba);
    c.spoil(frame);
    for (bool png : {false, true}) {
      const QString file = path(png ? "bad.png" : "bad.jpg");
      EXPECT_EQ(core::rec::write_frame_image(frame, file, png), core::video_format_unsupported);
      // The frame has to be checked before the file is created, or a refused frame would leave an
      // empty file behind.
      EXPECT_FALSE(QFile::exists(file));
    }
  }
}

TEST_F(write_frame_image_test, reports_2004_for_a_folder_that_does_not_exist_or_a_full_disk) {
  const video_frame_s frame = make_frame(core::av::pixel_format_rgb24);
  for (bool png : {false, true}) {
    SCOPED_TRACE(png);
    const QString missing = path("no/such/folder/shot.jpg");
    EXPECT_EQ(core::rec::write_frame_image(frame, missing, png), core::file_create_failed);
    // The writer does not create missing folders on the way to the file.
    EXPECT_FALSE(QDir(path("no")).exists());
    // On Linux /dev/full can be opened but fails each write with "no space left", so this covers a
    // failure after the open, which gives the same code as a failed one. Where the device does not
    // exist the check is skipped.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
      EXPECT_EQ(core::rec::write_frame_image(frame, QStringLiteral("/dev/full"), png), core::file_create_failed);
    }
  }
}

TEST_F(write_frame_image_test, reads_nothing_past_a_frame_whose_last_row_ends_where_memory_ends) {
  // The scaler reads whole vectors past a row's last pixel; a tight frame (the effects' output,
  // an odd width) is read from a padded copy.
  for (int format : {core::av::pixel_format_rgba, core::av::pixel_format_bgra, core::av::pixel_format_rgb24}) {
    // Most of these widths are odd, so rows end off a vector boundary: 33 pixels of RGB24 take 99
    // bytes.
    for (int width : {1, 7, 33, 641, 1080, 1281}) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", width " << width);
      const int height = 16;
      // No padding at all here, in contrast to make_frame(): the last pixel of the last row is
      // also the last byte of the frame.
      const int stride = width * core::av::bytes_per_pixel(format);
      const size_t bytes = static_cast<size_t>(stride) * height;
      core_test::guarded_buffer memory(bytes);
      ASSERT_NE(memory.data(), nullptr);
      for (size_t i = 0; i < bytes; ++i) memory.data()[i] = static_cast<uint8_t>(i * 7);
      video_frame_s frame;
      frame.width = width;
      frame.height = height;
      frame.stride = stride;
      frame.format = format;
      frame.data = memory.bytes();
      for (bool png : {false, true}) {
        const QString file = path(png ? "edge.png" : "edge.jpg");
        ASSERT_EQ(core::rec::write_frame_image(frame, file, png), 0);
        // Only the size is compared. What this test is after is how far the writer reads, not the
        // colours.
        const probe_s probe = probe_image_file(file, png ? "png_pipe" : "jpeg_pipe");
        EXPECT_EQ(probe.width, width);
        EXPECT_EQ(probe.height, height);
      }
    }
  }
}

}  // namespace
