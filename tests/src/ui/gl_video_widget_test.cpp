// The OpenGL video widget on a real GL 3.3 core context (Mesa under Xvfb): its start-up log
// lines, and frames published into a latest-frame store read back from the framebuffer:
// upright, unmirrored, letterboxed, padding rows not shown, uploads keyed on the generation.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include "core/pipeline/frame_store.h"
#include "gl_video_widget.h"
#include "logger/logger.h"
#include "qtest_main.h"
#include "xvfb_display.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Started before the application object, so that Qt connects to it.
xvfb_display display;

// Qt 6.4's QOpenGLWidget makes a new context on every try to set up and keeps each one it could
// not create; what is allocated while this lives is never reported by LeakSanitizer.
#if defined(__SANITIZE_ADDRESS__)
using failed_contexts_kept_by_qt = __lsan::ScopedDisabler;
#else
struct failed_contexts_kept_by_qt {};
#endif

const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
const QRgb black = qRgb(0, 0, 0);

// A frame of four coloured quadrants (top-left red, top-right green, bottom-left blue,
// bottom-right white) in the given format; rows padded with magenta to the stride.
core::av::video_frame_s quadrants(int width, int height, int format = core::av::pixel_format_rgba, int padding = 0) {
  const int bpp = core::av::bytes_per_pixel(format);
  core::av::video_frame_s frame;
  frame.width = width;
  frame.height = height;
  frame.format = format;
  frame.stride = width * bpp + padding;
  frame.data = QByteArray(frame.stride * height, '\0');
  for (int y = 0; y < height; ++y) {
    auto *row = reinterpret_cast<uchar *>(frame.data.data()) + y * frame.stride;
    for (int x = 0; x < width; ++x) {
      const QRgb colour = y < height / 2 ? (x < width / 2 ? red : green) : (x < width / 2 ? blue : white);
      uchar *px = row + x * bpp;
      const uchar r = qRed(colour), g = qGreen(colour), b = qBlue(colour);
      if (format == core::av::pixel_format_bgra) {
        px[0] = b, px[1] = g, px[2] = r, px[3] = 255;
      } else {
        px[0] = r, px[1] = g, px[2] = b;
        if (bpp == 4) px[3] = 255;
      }
    }
    for (int p = width * bpp; p < frame.stride; p += 1) row[p] = (p % 4 == 1) ? 0 : 255;  // magenta-ish
  }
  return frame;
}

core::av::video_frame_s solid(int width, int height, QRgb colour) {
  core::av::video_frame_s frame = quadrants(width, height);
  for (int i = 0; i < frame.data.size(); i += 4) {
    frame.data[i] = static_cast<char>(qRed(colour));
    frame.data[i + 1] = static_cast<char>(qGreen(colour));
    frame.data[i + 2] = static_cast<char>(qBlue(colour));
  }
  return frame;
}

QString artifacts_folder() {
  const QString folder = QStringLiteral(UI_TEST_ARTIFACTS);
  QDir().mkpath(folder);
  return folder;
}

bool has_colour(const QImage &image, QRgb colour) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
    }
  }
  return false;
}

QString name_of(QRgb colour) { return QColor(colour).name(); }

// The widget keys uploads on the store's generation, so every test publishes at a generation
// the widget has not seen yet: the store is advanced past every generation used before.
quint64 highest_generation = 0;
void publish(core::av::frame_store &store, const core::av::video_frame_s &frame) {
  do {
    store.write(core::av::video_frame_s(frame));
  } while (store.generation() <= highest_generation);
  highest_generation = store.generation();
}

}  // namespace

class gl_video_widget_test : public QObject {
  Q_OBJECT

  QTemporaryDir log_folder;
  gl_video_widget *widget = nullptr;

  QImage render() {
    widget->update();
    return widget->grabFramebuffer();
  }

 private slots:
  void initTestCase() {
    QVERIFY2(display.error().isEmpty(), qPrintable(display.error()));
    logger::logger_config_s config;
    config.base_name = "gl_test";
    config.log_dir = log_folder.path().toStdString();
    config.console_sink = false;
    config.level = 0;
    logger::init_logger(config);
    widget = new gl_video_widget;
    widget->resize(400, 400);
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget));
    QTRY_VERIFY(widget->is_ready());
  }

  void cleanupTestCase() { delete widget; }

  void start_up_logs_a_core_context_and_the_linked_program() {
    logger::flush();
    QString text;
    for (const QFileInfo &file : QDir(log_folder.path()).entryInfoList(QDir::Files)) {
      QFile log(file.filePath());
      QVERIFY(log.open(QIODevice::ReadOnly));
      text += QString::fromUtf8(log.readAll());
    }
    QVERIFY2(text.contains(QRegularExpression("gl_video_widget: GL context [34]\\.\\d CoreProfile")), qPrintable(text));
    QVERIFY(text.contains("gl_video_widget: shader program linked OK"));
    QVERIFY(!text.contains("link failed"));
    QVERIFY(!widget->setup_failed());
  }

  // The preview window gives up on OpenGL only when the widget's set-up ran and failed: not
  // before the widget is shown, and not when it set up; but when its shaders cannot compile (an
  // OpenGL ES context has no GLSL 3.30) or no context can be made for it at all (OpenVG).
  void the_set_up_counts_as_failed_only_once_it_ran_and_failed_data() {
    QTest::addColumn<int>("api");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("failed");
    const int gl = QSurfaceFormat::OpenGL, es = QSurfaceFormat::OpenGLES, vg = QSurfaceFormat::OpenVG;
    QTest::newRow("not shown yet") << gl << false << false << false;
    QTest::newRow("not shown yet, no context possible") << vg << false << false << false;
    QTest::newRow("shown and set up") << gl << true << true << false;
    QTest::newRow("shown, the shaders do not compile") << es << true << false << true;
    QTest::newRow("shown, no context possible") << vg << true << false << true;
  }
  void the_set_up_counts_as_failed_only_once_it_ran_and_failed() {
    QFETCH(int, api);
    QFETCH(bool, shown);
    QFETCH(bool, ready);
    QFETCH(bool, failed);
    QWidget window;
    window.resize(200, 200);
    auto *fresh = new gl_video_widget(&window);
    fresh->setGeometry(0, 0, 200, 200);
    QSurfaceFormat format = fresh->format();
    format.setRenderableType(static_cast<QSurfaceFormat::RenderableType>(api));
    fresh->setFormat(format);
    if (shown) {
      std::optional<failed_contexts_kept_by_qt> kept;
      if (api == QSurfaceFormat::OpenVG) {
        kept.emplace();
        QTest::ignoreMessage(QtWarningMsg, "QOpenGLWidget: Failed to create context");
      }
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    QCOMPARE(fresh->is_ready(), ready);
    QCOMPARE(fresh->setup_failed(), failed);
  }

  void letterbox_keeps_the_frame_aspect_centred_data() {
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("surface");
    QTest::addColumn<QRect>("viewport");
    QTest::newRow("wide frame in a square: bars above and below")
        << QSize(1280, 720) << QSize(400, 400) << QRect(0, 87, 400, 225);
    QTest::newRow("4:3 frame on a wide surface: bars left and right")
        << QSize(640, 480) << QSize(1920, 1080) << QRect(240, 0, 1440, 1080);
    QTest::newRow("same aspect fills the surface") << QSize(1920, 1080) << QSize(960, 540) << QRect(0, 0, 960, 540);
    QTest::newRow("a very wide frame keeps one row") << QSize(10000, 1) << QSize(100, 100) << QRect(0, 49, 100, 1);
  }
  void letterbox_keeps_the_frame_aspect_centred() {
    QFETCH(QSize, frame);
    QFETCH(QSize, surface);
    QFETCH(QRect, viewport);
    QCOMPARE(gl_video_widget::letterbox(frame.width(), frame.height(), surface.width(), surface.height()), viewport);
  }

  void without_a_source_or_a_frame_the_surface_is_black() {
    widget->set_frame_source(nullptr);
    const QImage unbound = render();
    QCOMPARE(name_of(unbound.pixel(200, 200)), name_of(black));
    core::av::frame_store empty;
    widget->set_frame_source(&empty);
    QCOMPARE(name_of(render().pixel(200, 200)), name_of(black));
    widget->set_frame_source(nullptr);
  }

  void a_published_frame_is_drawn_upright_unmirrored_and_letterboxed() {
    core::av::frame_store store;
    publish(store, quadrants(160, 90));
    widget->set_frame_source(&store);
    const QImage picture = render();
    picture.save(artifacts_folder() + "/gl_video_widget_letterboxed.png");
    // Viewport (0, 87, 400, 225) from the bottom: picture rows 88..312.
    QCOMPARE(name_of(picture.pixel(100, 120)), name_of(red));
    QCOMPARE(name_of(picture.pixel(300, 120)), name_of(green));
    QCOMPARE(name_of(picture.pixel(100, 280)), name_of(blue));
    QCOMPARE(name_of(picture.pixel(300, 280)), name_of(white));
    QCOMPARE(name_of(picture.pixel(200, 40)), name_of(black));
    QCOMPARE(name_of(picture.pixel(200, 360)), name_of(black));
    QCOMPARE(name_of(picture.pixel(150, 86)), name_of(black));
    QCOMPARE(name_of(picture.pixel(150, 90)), name_of(red));
    widget->set_frame_source(nullptr);
  }

  void padded_rows_and_other_pixel_layouts_draw_the_same_picture_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("padding");
    QTest::newRow("RGBA with 64 bytes of row padding") << int(core::av::pixel_format_rgba) << 64;
    QTest::newRow("RGBA with a stride that is not whole pixels") << int(core::av::pixel_format_rgba) << 6;
    QTest::newRow("BGRA") << int(core::av::pixel_format_bgra) << 0;
    QTest::newRow("RGB24 with padding") << int(core::av::pixel_format_rgb24) << 5;
  }
  void padded_rows_and_other_pixel_layouts_draw_the_same_picture() {
    QFETCH(int, format);
    QFETCH(int, padding);
    core::av::frame_store store;
    publish(store, quadrants(160, 90, format, padding));
    widget->set_frame_source(&store);
    const QImage picture = render();
    QCOMPARE(name_of(picture.pixel(100, 120)), name_of(red));
    QCOMPARE(name_of(picture.pixel(300, 120)), name_of(green));
    QCOMPARE(name_of(picture.pixel(100, 280)), name_of(blue));
    QCOMPARE(name_of(picture.pixel(300, 280)), name_of(white));
    QVERIFY(!has_colour(picture, qRgb(255, 0, 255)));
    widget->set_frame_source(nullptr);
  }

  void a_frame_of_a_new_size_replaces_the_texture() {
    core::av::frame_store store;
    publish(store, solid(320, 180, green));
    widget->set_frame_source(&store);
    QCOMPARE(name_of(render().pixel(200, 200)), name_of(green));
    publish(store, quadrants(120, 160));  // portrait: bars left and right
    const QImage picture = render();
    // Viewport x = (400 - 300) / 2 = 50, width 300.
    QCOMPARE(name_of(picture.pixel(25, 200)), name_of(black));
    QCOMPARE(name_of(picture.pixel(100, 100)), name_of(red));
    QCOMPARE(name_of(picture.pixel(300, 300)), name_of(white));
    QCOMPARE(name_of(picture.pixel(375, 200)), name_of(black));
    widget->set_frame_source(nullptr);
  }

  void the_texture_is_uploaded_only_when_the_generation_changes() {
    core::av::frame_store first;
    publish(first, solid(160, 90, blue));
    widget->set_frame_source(&first);
    QCOMPARE(name_of(render().pixel(200, 200)), name_of(blue));
    QCOMPARE(name_of(render().pixel(200, 200)), name_of(blue));

    // Another store at the same generation: nothing new to upload, the texture stays.
    core::av::frame_store second;
    while (second.generation() < first.generation()) second.write(solid(160, 90, red));
    widget->set_frame_source(&second);
    QCOMPARE(name_of(render().pixel(200, 200)), name_of(blue));
    publish(second, solid(160, 90, red));
    QCOMPARE(name_of(render().pixel(200, 200)), name_of(red));
    widget->set_frame_source(nullptr);
  }
};

SUITE_QTEST_MAIN(gl_video_widget_test)
#include "gl_video_widget_test.moc"
