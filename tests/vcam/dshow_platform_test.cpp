// The platform's DirectShow classes the filter relies on: the memory allocator and its samples,
// the filter mapper and the system device enumerator over registered filters.
#include <gtest/gtest.h>

#include <dshow.h>
#include <mtype.h>

#include <atomic>
#include <string>
#include <thread>

#include "thread_asleep.h"

namespace {

template <typename T>
T *create(REFCLSID clsid, REFIID iid) {
  void *object = nullptr;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &object), S_OK);
  return static_cast<T *>(object);
}

class dshow_platform : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(dshow_platform, the_allocator_hands_out_its_buffers_and_takes_them_back) {
  IMemAllocator *allocator = create<IMemAllocator>(CLSID_MemoryAllocator, IID_IMemAllocator);
  ASSERT_NE(allocator, nullptr);
  IMediaSample *sample = nullptr;
  EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
  ALLOCATOR_PROPERTIES request = {2, 1000, 16, 8}, actual = {};
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  EXPECT_EQ(actual.cBuffers, 2);
  EXPECT_GE(actual.cbBuffer, 1000);
  EXPECT_EQ((actual.cbBuffer + actual.cbPrefix) % 16, 0);
  EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  ALLOCATOR_PROPERTIES bad = {1, 100, 3, 0};
  EXPECT_EQ(allocator->SetProperties(&bad, &actual), VFW_E_BADALIGN);
  ASSERT_EQ(allocator->Commit(), S_OK);

  IMediaSample *first = nullptr, *second = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(allocator->GetBuffer(&second, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  BYTE *data = nullptr;
  ASSERT_EQ(first->GetPointer(&data), S_OK);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(data - 8) % 16, 0u) << "aligned after the prefix";
  EXPECT_EQ(first->SetActualDataLength(first->GetSize() + 1), VFW_E_BUFFER_OVERFLOW);
  REFERENCE_TIME start = 5, stop = 9;
  EXPECT_EQ(first->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
  start = 100;
  stop = 200;
  ASSERT_EQ(first->SetTime(&start, &stop), S_OK);
  start = stop = 0;
  EXPECT_EQ(first->GetTime(&start, &stop), S_OK);
  EXPECT_EQ(start, 100);
  EXPECT_EQ(stop, 200);
  EXPECT_EQ(first->IsSyncPoint(), S_FALSE);
  first->SetSyncPoint(TRUE);
  EXPECT_EQ(first->IsSyncPoint(), S_OK);

  // A thread waiting for a buffer gets the one released, clean.
  std::atomic<long> waiter_id{0};
  std::thread waiter([&] {
    waiter_id = test_support::current_thread_id();
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  });
  while (waiter_id == 0) std::this_thread::yield();
  EXPECT_TRUE(test_support::wait_until_asleep(waiter_id)) << "the waiter is inside GetBuffer";
  first->Release();
  waiter.join();
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
  EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);

  // Decommit ends waits; buffers still out stay usable until released.
  std::atomic<long> blocked_id{0};
  std::thread blocked([&] {
    blocked_id = test_support::current_thread_id();
    IMediaSample *none = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  });
  while (blocked_id == 0) std::this_thread::yield();
  EXPECT_TRUE(test_support::wait_until_asleep(blocked_id)) << "the thread is inside GetBuffer";
  ASSERT_EQ(allocator->Decommit(), S_OK);
  blocked.join();
  ASSERT_EQ(sample->GetPointer(&data), S_OK);
  data[0] = 1;
  sample->Release();
  allocator->Release();  // the outstanding sample keeps the allocator alive
  ASSERT_EQ(second->GetPointer(&data), S_OK);
  data[0] = 2;
  second->Release();
}

TEST_F(dshow_platform, the_mapper_registers_a_device_the_enumerator_lists) {
  const CLSID filter = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  ICreateDevEnum *devices = create<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
  ASSERT_NE(devices, nullptr);
  IEnumMoniker *monikers = reinterpret_cast<IEnumMoniker *>(1);
  EXPECT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0), S_FALSE);
  EXPECT_EQ(monikers, nullptr) << "an empty category has no enumerator";

  IFilterMapper2 *mapper = create<IFilterMapper2>(CLSID_FilterMapper2, IID_IFilterMapper2);
  ASSERT_NE(mapper, nullptr);
  EXPECT_EQ(mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, filter),
            static_cast<HRESULT>(0x80070002u));
  REGPINTYPES type = {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24};
  REGFILTERPINS2 pin = {REG_PINFLAG_B_OUTPUT, 0, 1, &type, 0, nullptr, &PIN_CATEGORY_CAPTURE};
  REGFILTER2 description = {};
  description.dwVersion = 2;
  description.dwMerit = MERIT_NORMAL;
  description.cPins2 = 1;
  description.rgPins2 = &pin;
  ASSERT_EQ(
      mapper->RegisterFilter(filter, u"Test Camera", nullptr, &CLSID_VideoInputDeviceCategory, nullptr, &description),
      S_OK);

  ASSERT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0), S_OK);
  IMoniker *moniker = nullptr;
  ULONG fetched = 0;
  ASSERT_EQ(monikers->Next(1, &moniker, &fetched), S_OK);
  IPropertyBag *bag = nullptr;
  ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(&bag)), S_OK);
  VARIANT value;
  VariantInit(&value);
  ASSERT_EQ(bag->Read(u"FriendlyName", &value, nullptr), S_OK);
  ASSERT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(value.bstrVal), u"Test Camera");
  VariantClear(&value);
  ASSERT_EQ(bag->Read(u"CLSID", &value, nullptr), S_OK);
  EXPECT_EQ(std::u16string(value.bstrVal), u"{12345678-1234-1234-0102-030405060708}");
  VariantClear(&value);
  EXPECT_TRUE(FAILED(bag->Read(u"DevicePath", &value, nullptr)));
  bag->Release();
  void *object = nullptr;
  EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, &object), REGDB_E_CLASSNOTREG)
      << "no server is registered for the class";
  moniker->Release();
  EXPECT_EQ(monikers->Next(1, &moniker, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  monikers->Release();

  ASSERT_EQ(mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, filter), S_OK);
  monikers = nullptr;
  EXPECT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0), S_FALSE);
  mapper->Release();
  devices->Release();
}

}  // namespace
