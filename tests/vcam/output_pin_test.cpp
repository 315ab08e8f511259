// The output pin as a DirectShow source: its format, stream capabilities and pin category, the
// connection with a downstream pin and the samples it delivers from the frame block.
#include "filter_library.h"
#include "test_frames.h"
#include "test_sink.h"
#include "virtual_camera_shared_memory.h"
#include "virtual_camera_shared_memory_writer.h"

#include <gtest/gtest.h>

#include <mtype.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace vcam_test;
using platform::vcam::shared_memory_header_s;
using platform::vcam::virtual_camera_shared_memory_writer;

namespace {

const VIDEOINFOHEADER &video_info(const AM_MEDIA_TYPE &type) {
  return *reinterpret_cast<const VIDEOINFOHEADER *>(type.pbFormat);
}

// A valid RGB24 type for SetFormat, with fields a case may spoil.
struct settable_type {
  AM_MEDIA_TYPE type{};
  VIDEOINFOHEADER info{};
  settable_type(LONG width, LONG height, REFERENCE_TIME frame_time) {
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    type.formattype = FORMAT_VideoInfo;
    type.cbFormat = sizeof(info);
    type.pbFormat = reinterpret_cast<BYTE *>(&info);
    info.AvgTimePerFrame = frame_time;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
  }
};

class output_pin : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library_.loaded());
    filter_ = library_.create_filter();
    ASSERT_TRUE(filter_);
    pin_ = vcam_test::output_pin(filter_.get());
    ASSERT_TRUE(pin_);
    ASSERT_EQ(pin_->QueryInterface(IID_IAMStreamConfig, config_.put_void()), S_OK);
  }
  void TearDown() override {
    if (filter_) filter_->Stop();
    if (pin_) pin_->Disconnect();
  }

  // The format GetFormat offers now.
  void expect_format(int width, int height, REFERENCE_TIME frame_time) {
    AM_MEDIA_TYPE *type = nullptr;
    ASSERT_EQ(config_->GetFormat(&type), S_OK);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(video_info(*type).bmiHeader.biWidth, width);
    EXPECT_EQ(video_info(*type).bmiHeader.biHeight, height);
    EXPECT_EQ(video_info(*type).AvgTimePerFrame, frame_time);
    DeleteMediaType(type);
  }

  com_ptr<test_sink> connect(sink_options_s options = {}) {
    auto sink = com_ptr<test_sink>::attach(new test_sink(options));
    EXPECT_EQ(pin_->Connect(sink.get(), nullptr), S_OK);
    return sink;
  }

  com_apartment apartment_{COINIT_MULTITHREADED};
  filter_library library_;
  com_ptr<IBaseFilter> filter_;
  com_ptr<IPin> pin_;
  com_ptr<IAMStreamConfig> config_;
};

TEST_F(output_pin, without_a_producer_it_offers_1080p_at_30) {
  AM_MEDIA_TYPE *type = nullptr;
  ASSERT_EQ(config_->GetFormat(&type), S_OK);
  EXPECT_TRUE(IsEqualGUID(type->majortype, MEDIATYPE_Video));
  EXPECT_TRUE(IsEqualGUID(type->subtype, MEDIASUBTYPE_RGB24));
  EXPECT_TRUE(IsEqualGUID(type->formattype, FORMAT_VideoInfo));
  EXPECT_EQ(type->bFixedSizeSamples, TRUE);
  EXPECT_EQ(type->bTemporalCompression, FALSE);
  EXPECT_EQ(type->lSampleSize, 6220800u);
  EXPECT_EQ(type->pUnk, nullptr);
  ASSERT_EQ(type->cbFormat, 88u);
  const VIDEOINFOHEADER &info = video_info(*type);
  EXPECT_EQ(info.AvgTimePerFrame, 333333);
  EXPECT_EQ(info.dwBitRate, 1492992000u);
  EXPECT_EQ(info.dwBitErrorRate, 0u);
  const RECT zero = {0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&info.rcSource, &zero, sizeof(zero)), 0);
  EXPECT_EQ(std::memcmp(&info.rcTarget, &zero, sizeof(zero)), 0);
  EXPECT_EQ(info.bmiHeader.biSize, 40u);
  EXPECT_EQ(info.bmiHeader.biWidth, 1920);
  EXPECT_EQ(info.bmiHeader.biHeight, 1080);
  EXPECT_EQ(info.bmiHeader.biPlanes, 1);
  EXPECT_EQ(info.bmiHeader.biBitCount, 24);
  EXPECT_EQ(info.bmiHeader.biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(info.bmiHeader.biSizeImage, 6220800u);
  EXPECT_EQ(info.bmiHeader.biXPelsPerMeter, 0);
  EXPECT_EQ(info.bmiHeader.biClrUsed, 0u);
  DeleteMediaType(type);

  com_ptr<IEnumMediaTypes> types;
  ASSERT_EQ(pin_->EnumMediaTypes(types.put()), S_OK);
  AM_MEDIA_TYPE *got[2] = {nullptr, nullptr};
  ULONG fetched = 0;
  EXPECT_EQ(types->Next(2, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(video_info(*got[0]).bmiHeader.biWidth, 1920);
  EXPECT_EQ(got[0]->lSampleSize, 6220800u);
  DeleteMediaType(got[0]);
  EXPECT_EQ(types->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

TEST_F(output_pin, the_media_type_enumerator_copies_and_clones) {
  com_ptr<IEnumMediaTypes> types;
  ASSERT_EQ(pin_->EnumMediaTypes(types.put()), S_OK);
  com_ptr<IEnumMediaTypes> copy;
  ASSERT_EQ(types->Clone(copy.put()), S_OK);
  types.reset();  // the clone owns its own type
  AM_MEDIA_TYPE *got = nullptr;
  ASSERT_EQ(copy->Next(1, &got, nullptr), S_OK);
  EXPECT_EQ(video_info(*got).bmiHeader.biHeight, 1080);
  DeleteMediaType(got);
  ASSERT_EQ(copy->Reset(), S_OK);
  EXPECT_EQ(copy->Skip(1), S_OK);
  EXPECT_EQ(copy->Next(1, &got, nullptr), S_FALSE);
  EXPECT_EQ(copy->Skip(1), S_FALSE);
  ASSERT_EQ(copy->Reset(), S_OK);
  EXPECT_EQ(copy->Skip(0xFFFFFFFFu), S_FALSE);
}

TEST_F(output_pin, the_producer_announces_size_and_rate) {
  virtual_camera_shared_memory_writer writer;
  ASSERT_TRUE(writer.open(1280, 720, 15));
  AM_MEDIA_TYPE *type = nullptr;
  ASSERT_EQ(config_->GetFormat(&type), S_OK);
  EXPECT_EQ(video_info(*type).AvgTimePerFrame, 666666);
  EXPECT_EQ(video_info(*type).bmiHeader.biSizeImage, 2764800u);
  EXPECT_EQ(type->lSampleSize, 2764800u);
  DeleteMediaType(type);

  int count = 0, size = 0;
  ASSERT_EQ(config_->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(size, 128);
  VIDEO_STREAM_CONFIG_CAPS caps;
  std::memset(&caps, 0xCD, sizeof(caps));
  ASSERT_EQ(config_->GetStreamCaps(0, &type, reinterpret_cast<BYTE *>(&caps)), S_OK);
  EXPECT_EQ(video_info(*type).bmiHeader.biWidth, 1280);
  DeleteMediaType(type);
  EXPECT_TRUE(IsEqualGUID(caps.guid, FORMAT_VideoInfo));
  for (const SIZE *s : {&caps.MinOutputSize, &caps.MaxOutputSize, &caps.MinCroppingSize, &caps.MaxCroppingSize}) {
    EXPECT_EQ(s->cx, 1280);
    EXPECT_EQ(s->cy, 720);
  }
  EXPECT_EQ(caps.OutputGranularityX, 1);
  EXPECT_EQ(caps.OutputGranularityY, 1);
  EXPECT_EQ(caps.MinFrameInterval, 666666);
  EXPECT_EQ(caps.MaxFrameInterval, 666666);
  EXPECT_EQ(caps.InputSize.cx, 0);
  EXPECT_EQ(caps.VideoStandard, 0u);
  EXPECT_EQ(caps.CropGranularityX, 0);
  EXPECT_EQ(caps.StretchTapsX, 0);
  EXPECT_EQ(caps.MinBitsPerSecond, 0);
  EXPECT_EQ(caps.MaxBitsPerSecond, 0);

  for (int index : {1, -1, 2}) {
    type = nullptr;
    EXPECT_EQ(config_->GetStreamCaps(index, &type, reinterpret_cast<BYTE *>(&caps)), S_FALSE) << index;
    EXPECT_EQ(type, nullptr);
  }
}

// Rows of a DIB are padded to 4 bytes: the format's image size, the sample size and every sample
// count them so; rows of a multiple of 4 bytes are as long as their pixels.
TEST_F(output_pin, samples_hold_rows_padded_to_four_bytes) {
  struct size_case {
    int width, height;
    uint32_t image_bytes;
  };
  const size_case cases[] = {{33, 17, 100 * 17}, {61, 47, 184 * 47}, {1366, 768, 4100 * 768}, {1280, 720, 2764800}};
  uint32_t seed = 30;
  for (const size_case &c : cases) {
    virtual_camera_shared_memory_writer writer;
    ASSERT_TRUE(writer.open(c.width, c.height, 100));
    AM_MEDIA_TYPE *type = nullptr;
    ASSERT_EQ(config_->GetFormat(&type), S_OK);
    EXPECT_EQ(video_info(*type).bmiHeader.biSizeImage, c.image_bytes) << c.width << "x" << c.height;
    EXPECT_EQ(type->lSampleSize, c.image_bytes) << c.width << "x" << c.height;
    DeleteMediaType(type);

    com_ptr<test_sink> sink = connect();
    ASSERT_EQ(filter_->Run(0), S_OK);
    const auto frame = make_rgb_frame(c.width, c.height, ++seed);
    ASSERT_TRUE(writer.write_frame(frame.data(), c.width, c.height));
    // The picture of the case before may be repeated first; wait for this frame's.
    const auto expected = expected_bitmap(frame, c.width, c.height, c.width, c.height);
    // A slow machine may deliver several samples before the test looks: each of them is judged.
    bool seen = false;
    for (size_t count = 1; count <= 50 && !seen;) {
      const auto samples = sink->wait_for_samples(count, 5000);
      ASSERT_GE(samples.size(), count) << c.width << "x" << c.height;
      for (const auto &sample : samples) {
        EXPECT_EQ(sample.data.size(), c.image_bytes) << c.width << "x" << c.height;
        seen = seen || sample.data == expected;
      }
      count = samples.size() + 1;
    }
    EXPECT_TRUE(seen) << c.width << "x" << c.height << ": the frame, pixel by pixel";
    ASSERT_EQ(filter_->Stop(), S_OK);
    ASSERT_EQ(pin_->Disconnect(), S_OK);
    sink->Disconnect();
  }
}

TEST_F(output_pin, the_pin_category_is_capture) {
  com_ptr<IKsPropertySet> properties;
  ASSERT_EQ(pin_->QueryInterface(IID_IKsPropertySet, properties.put_void()), S_OK);
  GUID category = GUID_NULL;
  DWORD returned = 0;
  ASSERT_EQ(properties->Get(AMPROPSETID_Pin, 0, nullptr, 0, &category, sizeof(category), &returned), S_OK);
  EXPECT_TRUE(IsEqualGUID(category, PIN_CATEGORY_CAPTURE));
  EXPECT_EQ(returned, 16u);
  EXPECT_EQ(properties->Get(AMPROPSETID_Pin, 1, nullptr, 0, &category, sizeof(category), &returned),
            E_PROP_ID_UNSUPPORTED);
  EXPECT_EQ(properties->Get(FORMAT_VideoInfo, 0, nullptr, 0, &category, sizeof(category), &returned),
            E_PROP_SET_UNSUPPORTED);
  // A buffer too small for a GUID is never written past.
  uint8_t small[8];
  std::memset(small, 0xEE, sizeof(small));
  EXPECT_EQ(properties->Get(AMPROPSETID_Pin, 0, nullptr, 0, small, sizeof(small), &returned), E_UNEXPECTED);
  EXPECT_EQ(small[0], 0xEE);
  returned = 0;
  EXPECT_EQ(properties->Get(AMPROPSETID_Pin, 0, nullptr, 0, nullptr, 0, &returned), S_OK) << "size query";
  EXPECT_EQ(returned, 16u);
  EXPECT_EQ(properties->Get(AMPROPSETID_Pin, 0, nullptr, 0, nullptr, 0, nullptr), E_POINTER);

  DWORD support = 0;
  ASSERT_EQ(properties->QuerySupported(AMPROPSETID_Pin, 0, &support), S_OK);
  EXPECT_EQ(support, static_cast<DWORD>(KSPROPERTY_SUPPORT_GET));
  EXPECT_EQ(properties->QuerySupported(AMPROPSETID_Pin, 1, &support), E_PROP_ID_UNSUPPORTED);
  EXPECT_EQ(properties->QuerySupported(FORMAT_VideoInfo, 0, &support), E_PROP_SET_UNSUPPORTED);
  EXPECT_EQ(properties->Set(AMPROPSETID_Pin, 0, nullptr, 0, &category, sizeof(category)), E_NOTIMPL);
}

TEST_F(output_pin, query_accept_looks_at_the_kind_of_type_only) {
  settable_type odd(7, 3, 1);
  odd.type.cbFormat = 4;  // a block of any size
  EXPECT_EQ(pin_->QueryAccept(&odd.type), S_OK);
  settable_type rgb32(640, 480, 333333);
  rgb32.type.subtype = MEDIASUBTYPE_RGB32;
  EXPECT_EQ(pin_->QueryAccept(&rgb32.type), S_FALSE);
  settable_type audio(640, 480, 333333);
  audio.type.majortype = MEDIATYPE_Audio;
  EXPECT_EQ(pin_->QueryAccept(&audio.type), S_FALSE);
  settable_type no_block(640, 480, 333333);
  no_block.type.pbFormat = nullptr;
  EXPECT_EQ(pin_->QueryAccept(&no_block.type), S_FALSE);
  EXPECT_EQ(pin_->QueryAccept(nullptr), S_FALSE);
}

TEST_F(output_pin, set_format_takes_only_a_whole_valid_rgb24_type) {
  EXPECT_EQ(config_->SetFormat(nullptr), E_POINTER);
  struct refused_case {
    const char *what;
    void (*spoil)(settable_type &);
  };
  const refused_case refused[] = {
      {"RGB32", [](settable_type &t) { t.type.subtype = MEDIASUBTYPE_RGB32; }},
      {"no format block", [](settable_type &t) { t.type.pbFormat = nullptr; }},
      {"short format block", [](settable_type &t) { t.type.cbFormat = 40; }},
      {"32 bits per pixel", [](settable_type &t) { t.info.bmiHeader.biBitCount = 32; }},
      {"zero width", [](settable_type &t) { t.info.bmiHeader.biWidth = 0; }},
      {"negative width", [](settable_type &t) { t.info.bmiHeader.biWidth = -640; }},
      {"too wide", [](settable_type &t) { t.info.bmiHeader.biWidth = 3841; }},
      {"too many pixels", [](settable_type &t) { t.info.bmiHeader.biHeight = 3840, t.info.bmiHeader.biWidth = 3840; }},
      {"most negative height", [](settable_type &t) { t.info.bmiHeader.biHeight = INT32_MIN; }},
      {"no frame time", [](settable_type &t) { t.info.AvgTimePerFrame = 0; }},
      {"negative frame time", [](settable_type &t) { t.info.AvgTimePerFrame = -333333; }},
      {"under one frame a second", [](settable_type &t) { t.info.AvgTimePerFrame = 20000000; }},
  };
  for (const refused_case &c : refused) {
    settable_type type(640, 480, 333333);
    c.spoil(type);
    EXPECT_EQ(config_->SetFormat(&type.type), VFW_E_INVALIDMEDIATYPE) << c.what;
  }
  expect_format(1920, 1080, 333333);

  settable_type top_down(640, -480, 400000);
  ASSERT_EQ(config_->SetFormat(&top_down.type), S_OK);
  expect_format(640, 480, 400000);
  settable_type fast(320, 240, 1);
  ASSERT_EQ(config_->SetFormat(&fast.type), S_OK);
  // The rate is bounded at 1000 a second.
  expect_format(320, 240, 10000);

  // A valid block overrides what SetFormat set.
  virtual_camera_shared_memory_writer writer;
  ASSERT_TRUE(writer.open(800, 600, 20));
  expect_format(800, 600, 500000);
}

TEST_F(output_pin, connects_once_with_the_offered_type) {
  virtual_camera_shared_memory_writer writer;
  ASSERT_TRUE(writer.open(320, 240, 25));
  com_ptr<test_sink> sink = connect();
  ASSERT_TRUE(sink->is_connected());
  AM_MEDIA_TYPE given = sink->connection_type();
  EXPECT_EQ(video_info(given).bmiHeader.biWidth, 320);
  EXPECT_EQ(video_info(given).bmiHeader.biHeight, 240);
  EXPECT_EQ(video_info(given).AvgTimePerFrame, 400000);
  ASSERT_NE(sink->notified_allocator(), nullptr);
  EXPECT_EQ(sink->notified_allocator(), sink->offered_allocator()) << "the downstream allocator fits";

  com_ptr<IPin> connected;
  ASSERT_EQ(pin_->ConnectedTo(connected.put()), S_OK);
  EXPECT_EQ(connected.get(), static_cast<IPin *>(sink.get()));
  auto other = com_ptr<test_sink>::attach(new test_sink());
  EXPECT_EQ(pin_->Connect(other.get(), nullptr), VFW_E_ALREADY_CONNECTED);
  EXPECT_FALSE(other->is_connected());

  AM_MEDIA_TYPE type;
  ASSERT_EQ(pin_->ConnectionMediaType(&type), S_OK);
  EXPECT_EQ(video_info(type).bmiHeader.biWidth, 320);
  FreeMediaType(&type);

  EXPECT_EQ(pin_->Disconnect(), S_OK);
  EXPECT_EQ(pin_->Disconnect(), S_FALSE);
  EXPECT_EQ(pin_->ConnectedTo(connected.put()), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(pin_->Connect(nullptr, nullptr), E_POINTER);
}

TEST_F(output_pin, a_failed_connect_leaves_both_pins_unconnected) {
  struct failure_case {
    const char *what;
    sink_options_s options;
    HRESULT expected;
  };
  sink_options_s refuses;
  refuses.receive_connection_result = VFW_E_TYPE_NOT_ACCEPTED;
  sink_options_s no_memory_input;
  no_memory_input.offer_mem_input = false;
  sink_options_s impossible_alignment;
  impossible_alignment.required_align = 3;
  const failure_case cases[] = {{"the type is refused", refuses, VFW_E_TYPE_NOT_ACCEPTED},
                                {"no memory input", no_memory_input, E_NOINTERFACE},
                                {"no allocator can be set up", impossible_alignment, E_FAIL}};
  for (const failure_case &c : cases) {
    auto sink = com_ptr<test_sink>::attach(new test_sink(c.options));
    EXPECT_EQ(pin_->Connect(sink.get(), nullptr), c.expected) << c.what;
    EXPECT_FALSE(sink->is_connected()) << c.what;
    IPin *connected = nullptr;
    EXPECT_EQ(pin_->ConnectedTo(&connected), VFW_E_NOT_CONNECTED) << c.what;
  }
  com_ptr<test_sink> good = connect();
  EXPECT_TRUE(good->is_connected()) << "the pin is free for the next connection";
}

TEST_F(output_pin, a_downstream_allocator_too_small_is_replaced) {
  sink_options_s small;
  small.allocator_buffer_cap = 1000;
  com_ptr<test_sink> sink = connect(small);
  ASSERT_NE(sink->notified_allocator(), nullptr);
  EXPECT_NE(sink->notified_allocator(), sink->offered_allocator());
  ALLOCATOR_PROPERTIES props;
  ASSERT_EQ(sink->notified_allocator()->GetProperties(&props), S_OK);
  EXPECT_GE(props.cbBuffer, 1920 * 1080 * 3);
  EXPECT_GE(props.cBuffers, 2);

  ASSERT_EQ(pin_->Disconnect(), S_OK);
  sink->Disconnect();
  sink_options_s none;
  none.offer_allocator = false;
  com_ptr<test_sink> bare = connect(none);
  EXPECT_NE(bare->notified_allocator(), nullptr) << "the pin brings its own";
}

// Frames of the block become samples: nothing before the first frame, then one sample a period,
// the last frame again while no new one comes.
TEST_F(output_pin, delivers_bottom_up_samples_and_repeats_the_last_frame) {
  virtual_camera_shared_memory_writer writer;
  ASSERT_TRUE(writer.open(64, 48, 100));
  ASSERT_TRUE(writer.write_frame(make_rgb_frame(64, 48, 1).data(), 64, 48)) << "present before the run: not new";
  com_ptr<test_sink> sink = connect();
  ASSERT_EQ(filter_->Run(0), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_TRUE(sink->samples().empty()) << "nothing before the first new frame";

  auto frame = make_rgb_frame(64, 48, 2);
  ASSERT_TRUE(writer.write_frame(frame.data(), 64, 48));
  auto samples = sink->wait_for_samples(4, 5000);
  ASSERT_GE(samples.size(), 4u) << "the frame is repeated every period";
  const auto expected = expected_bitmap(frame, 64, 48, 64, 48);
  for (const received_sample_s &s : samples) {
    ASSERT_EQ(s.data.size(), 64u * 48u * 3u);
    EXPECT_EQ(s.data, expected);
    EXPECT_EQ(s.time_result, S_OK);
    EXPECT_EQ(s.start, 0);
    EXPECT_EQ(s.stop, 100000);
    EXPECT_TRUE(s.sync_point);
  }

  EXPECT_EQ(pin_->Disconnect(), VFW_E_NOT_STOPPED) << "not while samples flow";
  ASSERT_EQ(filter_->Stop(), S_OK);
  size_t after_stop = sink->samples().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(sink->samples().size(), after_stop);
}

// A writable view of the block, as any process of the session could map it.
class block_header_view {
 public:
  block_header_view() {
    section_ = OpenFileMappingW(FILE_MAP_WRITE, FALSE, platform::vcam::SHARED_MEMORY_NAME_W);
    if (section_) view_ = MapViewOfFile(section_, FILE_MAP_WRITE, 0, 0, platform::vcam::shared_header_size);
  }
  ~block_header_view() {
    if (view_) UnmapViewOfFile(view_);
    if (section_) CloseHandle(section_);
  }
  shared_memory_header_s *header() const { return static_cast<shared_memory_header_s *>(view_); }

 private:
  HANDLE section_ = nullptr;
  void *view_ = nullptr;
};

// Periods without a new frame repeat the picture delivered last, whatever becomes of the block
// right after that frame: its counter wraps to 0 (no frame), its size turns invalid, its magic is
// cleared, or the application reopens it (as it does on every change of size or rate).
TEST_F(output_pin, the_last_picture_is_repeated_whatever_becomes_of_the_block_after_a_frame) {
  struct change_case {
    const char *what;
    uint32_t counter_before;  // the counter the frame is published after
    void (*change)(virtual_camera_shared_memory_writer &writer, shared_memory_header_s *header);
  };
  const change_case cases[] = {
      {"the counter wraps to 0", 0xFFFFFFFEu,
       [](virtual_camera_shared_memory_writer &writer, shared_memory_header_s *) {
         writer.write_frame(make_rgb_frame(64, 48, 99).data(), 64, 48);
       }},
      {"the size turns invalid", 0,
       [](virtual_camera_shared_memory_writer &, shared_memory_header_s *header) { header->width = 0; }},
      {"the magic is cleared", 0,
       [](virtual_camera_shared_memory_writer &, shared_memory_header_s *header) { header->magic = 0; }},
      {"the block is reopened", 0,
       [](virtual_camera_shared_memory_writer &writer, shared_memory_header_s *) { writer.open(64, 48, 100); }},
  };
  virtual_camera_shared_memory_writer writer;
  com_ptr<test_sink> sink;
  uint32_t seed = 40;
  for (const change_case &c : cases) {
    ASSERT_TRUE(writer.open(64, 48, 100)) << c.what;
    block_header_view block;
    ASSERT_NE(block.header(), nullptr);
    std::atomic_ref<uint32_t>(block.header()->frame_counter).store(c.counter_before);
    if (!sink) sink = connect();
    ASSERT_EQ(filter_->Run(0), S_OK);
    const auto frame = make_rgb_frame(64, 48, ++seed);
    ASSERT_TRUE(writer.write_frame(frame.data(), 64, 48)) << c.what;
    const auto expected = expected_bitmap(frame, 64, 48, 64, 48);
    // Until then the pin may still repeat the previous case's picture.
    bool delivered = false;
    for (int attempt = 0; attempt < 100 && !delivered; ++attempt) {
      for (const received_sample_s &s : sink->wait_for_samples(1, 50)) delivered = delivered || s.data == expected;
      sink->clear_samples();
    }
    ASSERT_TRUE(delivered) << c.what;

    c.change(writer, block.header());
    sink->clear_samples();
    const auto samples = sink->wait_for_samples(4, 5000);
    EXPECT_GE(samples.size(), 4u) << c.what << ": delivery goes on";
    for (const received_sample_s &s : samples) EXPECT_EQ(s.data, expected) << c.what << ": the last picture";
    ASSERT_EQ(filter_->Stop(), S_OK);
    sink->clear_samples();
  }
}

TEST_F(output_pin, samples_keep_the_connection_size_while_frames_change_size) {
  virtual_camera_shared_memory_writer writer;
  ASSERT_TRUE(writer.open(32, 24, 100));
  com_ptr<test_sink> sink = connect();
  ASSERT_EQ(filter_->Run(0), S_OK);
  struct frame_case {
    int width, height;
  };
  const frame_case cases[] = {{16, 12}, {48, 36}, {40, 10}, {32, 24}};
  uint32_t seed = 10;
  for (const frame_case &c : cases) {
    auto frame = make_rgb_frame(c.width, c.height, ++seed);
    sink->clear_samples();
    ASSERT_TRUE(writer.write_frame(frame.data(), c.width, c.height));
    const auto expected = expected_bitmap(frame, c.width, c.height, 32, 24);
    // Samples of the previous frame may still be on their way; wait for this one.
    bool seen = false;
    for (int attempt = 0; attempt < 100 && !seen; ++attempt) {
      for (const received_sample_s &s : sink->wait_for_samples(1, 50)) {
        ASSERT_EQ(s.data.size(), 32u * 24u * 3u) << "the negotiated size, always";
        seen = seen || s.data == expected;
      }
    }
    EXPECT_TRUE(seen) << c.width << "x" << c.height;
  }
  // The offered format follows the producer; the connection's stays.
  ASSERT_TRUE(writer.write_frame(make_rgb_frame(48, 36, 1).data(), 48, 36));
  expect_format(48, 36, 100000);
  AM_MEDIA_TYPE type;
  ASSERT_EQ(pin_->ConnectionMediaType(&type), S_OK);
  EXPECT_EQ(video_info(type).bmiHeader.biWidth, 32);
  EXPECT_EQ(video_info(type).bmiHeader.biHeight, 24);
  EXPECT_EQ(type.lSampleSize, 32u * 24u * 3u);
  FreeMediaType(&type);
}

// A renderer that keeps every buffer leaves the delivery thread waiting for one; Stop must still
// end it, and the next Run must deliver again.
TEST_F(output_pin, stop_ends_delivery_even_while_downstream_keeps_every_buffer) {
  virtual_camera_shared_memory_writer writer;
  ASSERT_TRUE(writer.open(16, 8, 200));
  sink_options_s keeping;
  keeping.hold_samples = true;
  com_ptr<test_sink> sink = connect(keeping);
  ASSERT_EQ(filter_->Run(0), S_OK);
  ASSERT_TRUE(writer.write_frame(make_rgb_frame(16, 8, 1).data(), 16, 8));
  ALLOCATOR_PROPERTIES props;
  ASSERT_EQ(sink->notified_allocator()->GetProperties(&props), S_OK);
  auto held = sink->wait_for_samples(static_cast<size_t>(props.cBuffers), 5000);
  ASSERT_EQ(held.size(), static_cast<size_t>(props.cBuffers));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sink->samples().size(), held.size()) << "no buffer is left";

  auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(filter_->Stop(), S_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  sink->release_held_samples();
  sink->clear_samples();
  ASSERT_EQ(filter_->Run(0), S_OK);
  EXPECT_FALSE(sink->wait_for_samples(1, 5000).empty()) << "the allocator works again after a restart";
}

TEST_F(output_pin, without_a_producer_a_running_pin_delivers_nothing) {
  com_ptr<test_sink> sink = connect();
  ASSERT_EQ(filter_->Run(0), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_TRUE(sink->samples().empty());
  // A producer that appears later is picked up while running.
  virtual_camera_shared_memory_writer writer;
  ASSERT_TRUE(writer.open(1920, 1080, 30));
  auto frame = make_rgb_frame(1920, 1080, 4);
  ASSERT_TRUE(writer.write_frame(frame.data(), 1920, 1080));
  auto samples = sink->wait_for_samples(1, 5000);
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples[0].data, expected_bitmap(frame, 1920, 1080, 1920, 1080));
  EXPECT_EQ(samples[0].stop, 333333);
}

}  // namespace
