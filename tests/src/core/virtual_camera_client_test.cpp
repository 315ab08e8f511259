// From the pipeline to a DirectShow client: the sink pushes published frames through the real
// virtual camera backend into the shared frame block, and a client that opens "Velk Virtual
// Camera" through COM receives them as RGB24 samples, each pixel format mapped to its kind.
#include "core/capture/ffmpeg_capture.h"
#include "core/pipeline/video_pipeline.h"
#include "filter_library.h"
#include "qt_app.h"
#include "test_sink.h"

#include "queued_spy.h"
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace core::av;
using vcam_test::com_ptr;

constexpr int width = 64;
constexpr int height = 48;

// A uniform picture whose pixel is red 30, green 20, blue 10 (each plus the format code, so the
// pictures of the formats differ) in the frame's own byte order.
video_frame_s frame_of(int format) {
  video_frame_s frame;
  frame.width = width;
  frame.height = height;
  frame.format = format;
  frame.stride = width * bytes_per_pixel(format);
  frame.data = QByteArray(static_cast<qsizetype>(frame.stride) * height, '\0');
  const char f = static_cast<char>(format);
  const char rgba[4] = {char(30 + f), char(20 + f), char(10 + f), 0},
             bgra[4] = {char(10 + f), char(20 + f), char(30 + f), 0};
  for (qsizetype i = 0; i < frame.data.size(); i += bytes_per_pixel(format)) {
    for (int c = 0; c < bytes_per_pixel(format); ++c) frame.data[i + c] = format == 2 ? bgra[c] : rgba[c];
  }
  return frame;
}

TEST(virtual_camera_client, receives_the_pipelines_frames_in_every_pixel_format) {
  core_test::application();
  auto backend = platform::vcam::make_virtual_camera();
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->install()) << "the registration program runs from the test's folder";
  ffmpeg_capture capture;
  auto pipeline = std::make_unique<video_pipeline>();
  pipeline->set_source(&capture);
  pipeline->sink().set_camera(backend.get());
  ASSERT_TRUE(pipeline->sink().configure(width, height, 30));
  ASSERT_TRUE(pipeline->sink().start());
  test_support::queued_spy published(pipeline.get(), &video_pipeline::frame_ready);
  emit capture.raw_frame_ready(frame_of(1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return published.count() == 1; }, 2000));

  vcam_test::com_apartment apartment(COINIT_APARTMENTTHREADED);
  CLSID clsid;
  ASSERT_EQ(CLSIDFromString(u"{8E14549B-DB61-4309-AFA1-3578E927E935}", &clsid), S_OK);
  com_ptr<IBaseFilter> filter;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.put_void()), S_OK);
  com_ptr<IPin> pin = vcam_test::output_pin(filter.get());
  ASSERT_TRUE(pin);
  auto client = com_ptr<vcam_test::test_sink>::attach(new vcam_test::test_sink());
  ASSERT_EQ(pin->Connect(client.get(), nullptr), S_OK);
  ASSERT_EQ(filter->Run(0), S_OK);

  // DirectShow's RGB24 keeps blue, green, red in memory; every format arrives as the same pixel.
  for (int format : {1, 2, 3}) {
    SCOPED_TRACE(format);
    client->clear_samples();
    const qsizetype before = published.count();
    emit capture.raw_frame_ready(frame_of(format));
    ASSERT_TRUE(QTest::qWaitFor([&] { return published.count() > before; }, 2000));
    bool seen = false;
    for (int attempt = 0; attempt < 20 && !seen; ++attempt) {
      for (const auto &sample : client->wait_for_samples(1, 500)) {
        ASSERT_EQ(sample.data.size(), static_cast<size_t>(width) * height * 3);
        seen = seen || (sample.data[0] == 10 + format && sample.data[1] == 20 + format &&
                        sample.data[2] == 30 + format && sample.data[sample.data.size() - 1] == 30 + format);
      }
      client->clear_samples();
    }
    EXPECT_TRUE(seen);
  }

  ASSERT_EQ(filter->Stop(), S_OK);
  pin->Disconnect();
  client->Disconnect();
  pin.reset();
  filter.reset();
  pipeline.reset();
  EXPECT_TRUE(backend->uninstall());
}

}  // namespace
