// The capture filter of a simulated camera as DirectShow code meets it: its control interfaces
// check their arguments the way the platform's do, and everything else is the capture filter's.
#include <gtest/gtest.h>

#include <compat/dshow_camera_control.h>
#include <ksproxy.h>
#include <vidcap.h>

#include <cstring>

#include "platform/windows/devices/dshow_device_enumerator.h"
#include "sim_camera_fixture.h"

namespace {

class camera_filter_test : public platform_hal_test::sim_cameras_fixture {
 protected:
  void SetUp() override {
    sim_cameras_fixture::SetUp();
    filter_ = platform::find_capture_filter_by_path(CLSID_VideoInputDeviceCategory, path_of("C614"), nullptr);
    ASSERT_TRUE(filter_);
    ASSERT_EQ(filter_->QueryInterface(IID_IKsControl, ks_.put_void()), S_OK);
  }
  void TearDown() override {
    ks_.reset();
    filter_.reset();
    sim_cameras_fixture::TearDown();
  }

  KSP_NODE request(ULONG id, ULONG flags, ULONG node) {
    KSP_NODE r;
    std::memset(&r, 0, sizeof r);
    r.Property.Set = platform_hal_test::vendor_guid_of(camera("C614").record());
    r.Property.Id = id;
    r.Property.Flags = flags;
    r.NodeId = node;
    return r;
  }

  win_com::com_apartment apartment_;
  win_com::com_ptr<IBaseFilter> filter_;
  win_com::com_ptr<IKsControl> ks_;
};

TEST_F(camera_filter_test, ks_requests_are_checked_before_they_reach_the_camera) {
  ULONG returned = 99, mask = 0;
  KSP_NODE r = request(1, 0x10000200, 3);
  ASSERT_EQ(ks_->KsProperty(&r.Property, sizeof r, &mask, sizeof mask, &returned), S_OK);
  EXPECT_EQ(mask, 3u);
  EXPECT_EQ(returned, 4u);

  // A topology request needs the node record; a property without it reaches no unit.
  EXPECT_EQ(ks_->KsProperty(&r.Property, sizeof(KSPROPERTY), &mask, sizeof mask, &returned),
            HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
  KSP_NODE plain = request(1, KSPROPERTY_TYPE_BASICSUPPORT, 3);
  EXPECT_EQ(ks_->KsProperty(&plain.Property, sizeof plain, &mask, sizeof mask, &returned), HRESULT_FROM_WIN32(1170L));
  EXPECT_EQ(ks_->KsProperty(nullptr, sizeof r, &mask, sizeof mask, &returned), E_POINTER);
  EXPECT_EQ(ks_->KsProperty(&r.Property, sizeof r, nullptr, 4, &returned), E_POINTER);
  EXPECT_EQ(ks_->KsMethod(&r.Property, sizeof r, nullptr, 0, &returned), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(returned, 0u);
}

TEST_F(camera_filter_test, control_interfaces_refuse_missing_out_arguments) {
  win_com::com_ptr<IAMVideoProcAmp> amp;
  ASSERT_EQ(filter_->QueryInterface(IID_IAMVideoProcAmp, amp.put_void()), S_OK);
  LONG v = 0, f = 0;
  EXPECT_EQ(amp->GetRange(VideoProcAmp_Brightness, &v, &v, &v, nullptr, &f), E_POINTER);
  EXPECT_EQ(amp->Get(VideoProcAmp_Brightness, &v, nullptr), E_POINTER);
  EXPECT_EQ(amp->Get(VideoProcAmp_ColorEnable, &v, &f), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
}

TEST_F(camera_filter_test, the_filters_other_interfaces_are_the_capture_filters) {
  win_com::com_ptr<IKsTopologyInfo> topology;
  ASSERT_EQ(filter_->QueryInterface(IID_IKsTopologyInfo, topology.put_void()), S_OK);
  DWORD nodes = 0;
  ASSERT_EQ(topology->get_NumNodes(&nodes), S_OK);
  EXPECT_EQ(nodes, 5u);  // camera terminal, processing unit, three extension units

  win_com::com_ptr<IUnknown> identity;
  ASSERT_EQ(ks_->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
  EXPECT_EQ(identity.get(), static_cast<IUnknown *>(filter_.get()));
  win_com::com_ptr<IEnumPins> pins;
  ASSERT_EQ(filter_->EnumPins(pins.put()), S_OK);
}

}  // namespace
