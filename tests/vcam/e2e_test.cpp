// The whole flow in real processes: the console registers the filter, a DirectShow client finds
// "Velk Virtual Camera" among the video input devices and runs it, a producer process publishes
// frames, the client receives them; the console unregisters and the device is gone.
#include "child_process.h"
#include "console_runner.h"
#include "filter_library.h"
#include "test_frames.h"
#include "test_sink.h"
#include "virtual_camera_shared_memory_writer.h"
#include "wait_for_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace vcam_test;
using test_support::wait_for_file;

namespace {

constexpr int frame_width = 320;
constexpr int frame_height = 240;
constexpr int frame_rate = 50;
constexpr uint32_t frames_published = 3;

// The camera application's side: opens the block, waits for "go", publishes three frames (each
// once the client has seen the one before, "seen-N") and then nothing more until "stop".
CHILD_ROLE(vcam_producer) {
  platform::vcam::virtual_camera_shared_memory_writer writer;
  if (!writer.open(frame_width, frame_height, frame_rate)) return 2;
  touch_root_file("ready");
  if (!wait_for_file(root_file("go"), 20000)) return 3;
  for (uint32_t seed = 1; seed <= frames_published; ++seed) {
    if (seed > 1 && !wait_for_file(root_file("seen-" + std::to_string(seed - 1)), 20000)) return 6;
    auto frame = make_rgb_frame(frame_width, frame_height, seed);
    if (!writer.write_frame(frame.data(), frame_width, frame_height)) return 4;
  }
  if (!wait_for_file(root_file("stop"), 20000)) return 5;
  return 0;
}

struct found_device_s {
  std::u16string clsid_text;
  com_ptr<IMoniker> moniker;
};

// Looks for the device by its friendly name among the video input devices.
found_device_s find_video_device(const std::u16string &friendly_name) {
  found_device_s found;
  com_ptr<ICreateDevEnum> devices;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              devices.put_void()))) {
    return found;
  }
  com_ptr<IEnumMoniker> monikers;
  if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0) != S_OK) return found;
  com_ptr<IMoniker> moniker;
  while (monikers->Next(1, moniker.put(), nullptr) == S_OK) {
    com_ptr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void()))) continue;
    VARIANT name, clsid;
    VariantInit(&name);
    VariantInit(&clsid);
    bool match = SUCCEEDED(bag->Read(u"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR &&
                 friendly_name == name.bstrVal && SUCCEEDED(bag->Read(u"CLSID", &clsid, nullptr));
    if (match) found.clsid_text = clsid.bstrVal;
    VariantClear(&name);
    VariantClear(&clsid);
    if (match) {
      found.moniker = std::move(moniker);
      break;
    }
  }
  return found;
}

TEST(virtual_camera_flow, a_client_receives_the_producers_frames_through_the_registered_filter) {
  const std::string console = test_support::program_folder() + "/Veilwright64.exe";
  program_result_s run = run_program(console, {"/install"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(run.out, "[Veilwright] 注册 成功\n");

  com_apartment apartment(COINIT_APARTMENTTHREADED);
  found_device_s device = find_video_device(u"Velk Virtual Camera");
  ASSERT_TRUE(device.moniker) << "listed among the video input devices";
  ASSERT_EQ(device.clsid_text, u"{8E14549B-DB61-4309-AFA1-3578E927E935}");
  CLSID clsid;
  ASSERT_EQ(CLSIDFromString(device.clsid_text.c_str(), &clsid), S_OK);
  com_ptr<IBaseFilter> filter;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.put_void()), S_OK);
  com_ptr<IBaseFilter> bound;
  ASSERT_EQ(device.moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, bound.put_void()), S_OK)
      << "the moniker creates the same class";
  bound.reset();

  pid_t producer = test_support::spawn_child("vcam_producer");
  ASSERT_TRUE(wait_for_file(root_file("ready"), 10000));

  com_ptr<IPin> pin = output_pin(filter.get());
  ASSERT_TRUE(pin);
  auto sink = com_ptr<test_sink>::attach(new test_sink());
  ASSERT_EQ(pin->Connect(sink.get(), nullptr), S_OK);
  AM_MEDIA_TYPE type = sink->connection_type();
  const auto &info = *reinterpret_cast<const VIDEOINFOHEADER *>(type.pbFormat);
  EXPECT_EQ(info.bmiHeader.biWidth, frame_width);
  EXPECT_EQ(info.bmiHeader.biHeight, frame_height);
  EXPECT_EQ(info.AvgTimePerFrame, 10000000 / frame_rate);
  ASSERT_EQ(filter->Run(0), S_OK);

  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(sink->samples().empty()) << "nothing before the first new frame";
  touch_root_file("go");

  // The three frames, each published once the one before has arrived, then the last one again
  // for a while.
  std::vector<std::vector<uint8_t>> expected;
  for (uint32_t seed = 1; seed <= frames_published; ++seed) {
    expected.push_back(expected_bitmap(make_rgb_frame(frame_width, frame_height, seed), frame_width, frame_height,
                                       frame_width, frame_height));
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (uint32_t seed = 1; seed < frames_published; ++seed) {
    std::vector<received_sample_s> so_far;
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
      so_far = sink->wait_for_samples(so_far.size() + 1, 200);
      for (const received_sample_s &s : so_far) seen = seen || s.data == expected[seed - 1];
    }
    touch_root_file("seen-" + std::to_string(seed));
  }
  size_t repeats_of_last = 0;
  std::vector<received_sample_s> samples;
  while (repeats_of_last < 8 && std::chrono::steady_clock::now() < deadline) {
    samples = sink->wait_for_samples(samples.size() + 1, 200);
    repeats_of_last = 0;
    for (const received_sample_s &s : samples) repeats_of_last += s.data == expected.back() ? 1 : 0;
  }
  EXPECT_GE(repeats_of_last, 8u) << "the last frame keeps coming without a new one";
  ASSERT_FALSE(samples.empty());
  size_t seen_first = 0;
  for (const received_sample_s &s : samples) {
    ASSERT_EQ(s.data.size(), static_cast<size_t>(frame_width) * frame_height * 3);
    EXPECT_EQ(s.size >= static_cast<LONG>(s.data.size()), true);
    bool known = false;
    for (const auto &e : expected) known = known || s.data == e;
    EXPECT_TRUE(known) << "every sample shows one whole published frame";
    seen_first += s.data == expected.front() ? 1 : 0;
    EXPECT_EQ(s.time_result, S_OK);
    EXPECT_EQ(s.start, 0);
    EXPECT_EQ(s.stop, 10000000 / frame_rate);
    EXPECT_TRUE(s.sync_point);
  }
  EXPECT_GE(seen_first, 1u) << "the first frame arrived too";

  ASSERT_EQ(filter->Stop(), S_OK);
  touch_root_file("stop");
  EXPECT_EQ(test_support::wait_child(producer), 0);
  ASSERT_EQ(pin->Disconnect(), S_OK);
  sink->Disconnect();
  pin.reset();
  filter.reset();
  device.moniker.reset();

  run = run_program(console, {"/uninstall"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "[Veilwright] 卸载 成功\n");
  EXPECT_FALSE(find_video_device(u"Velk Virtual Camera").moniker) << "the device is gone";
}

}  // namespace
