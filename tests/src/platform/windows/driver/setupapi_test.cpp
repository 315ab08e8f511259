// Finding the burn-mode device the way the burning side and the platform layer do: device
// interface sets of the set-up API and the configuration manager's device nodes.
#include <gtest/gtest.h>

#include "driver_machine.h"

#include <cfgmgr32.h>
#include <compat/guid_text.h>
#include <setupapi.h>

#include <string>
#include <vector>

namespace {

using namespace driver_machine;

// Builds a small device tree and queries it through two interfaces, the SetupDi functions and the
// configuration manager's CM functions. SetUp saves a hub, a plugged and an unplugged burn-mode
// device and a camera, chosen so that presence, setup class and interface class each tell some of
// them apart. Most queries follow the two-step pattern of asking for the size first and then
// fetching the data. The sizes are partly in bytes and partly in characters, which the checks
// spell out.
const GUID interface_pkg_usb = *compat::guid_from_text("{D21B9083-2A1B-4E22-BF72-AF1400E962FA}");
const GUID usb_setup_class = *compat::guid_from_text("{36FC9E60-C465-11CF-8056-444553540000}");
const GUID camera_interface = *compat::guid_from_text("{E5323777-F976-4F5B-9B55-B94699C46E44}");

// The ASCII texts of these tests, from UTF-16.
std::string ascii(const char16_t *text) {
  // Each unit is cut to one byte, so only ASCII text comes through unchanged.
  std::string out;
  for (; *text; ++text) out += static_cast<char>(*text);
  return out;
}

// The path is the instance id in lower case with # in place of the backslashes, followed by the
// interface class GUID: USB\VID_6C1D&PID_2018\0001 becomes usb#vid_6c1d&pid_2018#0001.
const std::string burn_path = "\\\\?\\usb#vid_6c1d&pid_2018#0001#{d21b9083-2a1b-4e22-bf72-af1400e962fa}";
const std::string unplugged_path = "\\\\?\\usb#vid_6c1d&pid_2018#0009#{d21b9083-2a1b-4e22-bf72-af1400e962fa}";

class device_tree_test : public testing::Test {
 protected:
  void SetUp() override {
    compat::device_node_s hub;
    // The same id that burn_mode_device() sets as parent, so the hub is the parent of both
    // burn-mode nodes and, through the line below, of the camera.
    hub.instance_id = "USB\\ROOT_HUB30\\4&1&0&0";
    hub.class_name = "USB";
    hub.class_guid = "{36FC9E60-C465-11CF-8056-444553540000}";
    compat::device_node_s burn = burn_mode_device("0001");
    burn.class_name = "USB";
    burn.class_guid = hub.class_guid;
    burn.service = "Ruvel";
    burn.interfaces = {{interface_pkg_usb, burn_path}};
    // Has the same class and interface class as the plugged device, so only the present flag can
    // keep it out of a result.
    compat::device_node_s unplugged = burn_mode_device("0009");
    unplugged.present = false;
    unplugged.class_name = "USB";
    unplugged.class_guid = hub.class_guid;
    unplugged.interfaces = {{interface_pkg_usb, unplugged_path}};
    compat::device_node_s camera;
    camera.instance_id = "USB\\VID_6C1D&PID_2017&MI_00\\6&2&0&0000";
    camera.parent = hub.instance_id;
    camera.class_name = "Camera";
    camera.class_guid = "{CA3E7AB9-B4C3-4AE6-8251-579EF933890F}";
    camera.interfaces = {
        {camera_interface, "\\\\?\\usb#vid_6c1d&pid_2017&mi_00#6&2&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}"}};
    for (const auto &node : {hub, burn, unplugged, camera}) ASSERT_TRUE(compat::save_device_node(node));
  }

  // Device paths of an interface class, read as the burning tool reads them.
  static std::vector<std::string> interface_paths(DWORD flags) {
    std::vector<std::string> paths;
    HDEVINFO set = SetupDiGetClassDevsA(&interface_pkg_usb, nullptr, nullptr, flags | DIGCF_DEVICEINTERFACE);
    // A function that returns a value cannot use ASSERT macros, so the checks here record a
    // failure and carry on.
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &interface_pkg_usb, i, &data); ++i) {
      DWORD needed = 0;
      // The first call passes no buffer and is meant to fail: it only reports the bytes needed for
      // this path, which differ from path to path.
      EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
      std::vector<char> buffer(needed);
      auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(buffer.data());
      // cbSize is the size of the declared structure, not of the buffer behind it. The buffer size
      // goes in as a separate parameter.
      detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
      SP_DEVINFO_DATA device{};
      device.cbSize = sizeof device;
      EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed, nullptr, &device));
      EXPECT_EQ(device.ClassGuid.Data1, usb_setup_class.Data1);
      paths.emplace_back(detail->DevicePath);
    }
    // Tells the regular end of the list from an enumeration that broke off on another error. It
    // has to come before the set is destroyed, as that call may change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    SetupDiDestroyDeviceInfoList(set);
    return paths;
  }
};

TEST_F(device_tree_test, interface_sets_list_the_paths_of_present_devices) {
  EXPECT_EQ(interface_paths(DIGCF_PRESENT), std::vector<std::string>({burn_path}));
  // Without DIGCF_PRESENT the set also holds the interface of the unplugged device.
  EXPECT_EQ(interface_paths(0), std::vector<std::string>({burn_path, unplugged_path}));
}

TEST_F(device_tree_test, detail_records_of_the_wrong_size_or_too_small_are_refused) {
  HDEVINFO set = SetupDiGetClassDevsW(&interface_pkg_usb, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &interface_pkg_usb, 0, &data));
  EXPECT_EQ(data.Flags, SPINT_ACTIVE);
  DWORD needed = 0;
  SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &needed, nullptr);
  // Four bytes for cbSize, then the path and its terminating zero at two bytes each. The path has
  // 69 characters, so this is 4 + 70 * 2 = 144 bytes.
  EXPECT_EQ(needed, 4 + (burn_path.size() + 1) * 2);
  std::vector<char> buffer(needed + 16);
  auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(buffer.data());
  detail->cbSize = needed;  // the whole size instead of the record's
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  // Two bytes less is exactly one character short, so the terminating zero no longer fits. The
  // right cbSize is set before this call, since the wrong one would be reported instead.
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed - 2, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed, nullptr, nullptr));
  EXPECT_EQ(ascii(detail->DevicePath), burn_path);
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(device_tree_test, class_sets_give_device_properties) {
  HDEVINFO set = SetupDiGetClassDevsW(&usb_setup_class, nullptr, nullptr, DIGCF_PRESENT);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  std::vector<std::string> ids;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    char id[MAX_DEVICE_ID_LEN] = {};
    ASSERT_TRUE(SetupDiGetDeviceInstanceIdA(set, &device, id, sizeof id, nullptr));
    ids.emplace_back(id);
  }
  // Present devices of the USB class only: the camera is of another class, 0009 is unplugged.
  EXPECT_EQ(ids, std::vector<std::string>({"USB\\ROOT_HUB30\\4&1&0&0", "USB\\VID_6C1D&PID_2018\\0001"}));

  // The loop above ended on a failed call, so the record is filled again for index 1, the
  // burn-mode device in the order just checked.
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 1, &device));
  DWORD type = 0, needed = 0;
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_HARDWAREID, &type, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::string ids_value(needed, '\0');
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_HARDWAREID, &type,
                                                reinterpret_cast<BYTE *>(ids_value.data()), needed, nullptr));
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  // The explicit length is needed because the text contains zeros. It adds up as 30 characters and
  // a zero, 21 characters and a zero, and one more zero that ends the list: 31 + 22 + 1 = 54.
  EXPECT_EQ(ids_value, std::string("USB\\VID_6C1D&PID_2018&REV_0100\0USB\\VID_6C1D&PID_2018\0\0", 54));
  char16_t service[32] = {};
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_SERVICE, &type, reinterpret_cast<BYTE *>(service),
                                                sizeof service, nullptr));
  EXPECT_EQ(std::u16string(service), u"Ruvel");
  // The node has no friendly name. A property that is not set is reported as ERROR_INVALID_DATA,
  // which is different from a buffer that is too small.
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, &type,
                                                 reinterpret_cast<BYTE *>(service), sizeof service, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  SetupDiDestroyDeviceInfoList(set);
  // With neither a class nor DIGCF_ALLCLASSES the call does not know what to list and gives an
  // invalid handle, not null.
  EXPECT_EQ(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
}

TEST_F(device_tree_test, device_nodes_lead_to_their_parent_and_properties) {
  DEVINST camera = 0, hub = 0;
  // The id is given in lower case while the node was saved in upper case, so the lookup must
  // ignore case. The const_cast is there only because the parameter type is not const.
  ASSERT_EQ(CM_Locate_DevNodeW(&camera, const_cast<WCHAR *>(u"usb\\vid_6c1d&pid_2017&mi_00\\6&2&0&0000"),
                               CM_LOCATE_DEVNODE_NORMAL),
            CR_SUCCESS);
  ASSERT_EQ(CM_Get_Parent(&hub, camera, 0), CR_SUCCESS);
  WCHAR id[MAX_DEVICE_ID_LEN];
  ASSERT_EQ(CM_Get_Device_IDW(hub, id, MAX_DEVICE_ID_LEN, 0), CR_SUCCESS);
  EXPECT_EQ(ascii(id), "USB\\ROOT_HUB30\\4&1&0&0");
  // This length counts characters, and five are too few for the hub's id.
  EXPECT_EQ(CM_Get_Device_IDW(hub, id, 5, 0), CR_BUFFER_SMALL);
  DEVINST none = 0;
  // The hub was saved without a parent, so the walk upwards ends here with an error and not with a
  // null node.
  EXPECT_EQ(CM_Get_Parent(&none, hub, 0), CR_NO_SUCH_DEVNODE);

  // Four characters hold "USB" and its zero exactly, while "Camera" needs seven. The same buffer
  // therefore gives one failure and one success below.
  WCHAR class_name[4] = {};
  ULONG length = sizeof class_name;
  ULONG type = 0;
  EXPECT_EQ(CM_Get_DevNode_Registry_PropertyW(camera, CM_DRP_CLASS, &type, class_name, &length, 0), CR_BUFFER_SMALL);
  // Here the length is in bytes, unlike in CM_Get_Device_IDW: the failed call replaces the 8
  // passed in with the 14 that "Camera" needs.
  EXPECT_EQ(length, sizeof(u"Camera"));
  // The failed call overwrote length, so it has to state the real buffer size again before the
  // next one.
  length = sizeof class_name;
  ASSERT_EQ(CM_Get_DevNode_Registry_PropertyW(hub, CM_DRP_CLASS, &type, class_name, &length, 0), CR_SUCCESS);
  EXPECT_EQ(std::u16string(class_name), u"USB");

  DEVINST burn = 0;
  DWORD address = 0;
  length = sizeof address;
  ASSERT_EQ(CM_Locate_DevNodeA(&burn, const_cast<char *>("USB\\VID_6C1D&PID_2018\\0001"), 0), CR_SUCCESS);
  ASSERT_EQ(CM_Get_DevNode_Registry_PropertyA(burn, CM_DRP_ADDRESS, &type, &address, &length, 0), CR_SUCCESS);
  EXPECT_EQ(type, static_cast<ULONG>(REG_DWORD));
  // The value that burn_mode_device() gives each node, returned as a DWORD and not as text.
  EXPECT_EQ(address, 2u);

  // An unplugged node is found only as a phantom.
  DEVINST unplugged = 0;
  EXPECT_EQ(CM_Locate_DevNodeA(&unplugged, const_cast<char *>("USB\\VID_6C1D&PID_2018\\0009"), 0), CR_NO_SUCH_DEVNODE);
  EXPECT_EQ(
      CM_Locate_DevNodeA(&unplugged, const_cast<char *>("USB\\VID_6C1D&PID_2018\\0009"), CM_LOCATE_DEVNODE_PHANTOM),
      CR_SUCCESS);
}

TEST_F(device_tree_test, interface_lists_end_with_an_empty_text) {
  ULONG length = 0;
  ASSERT_EQ(
      CM_Get_Device_Interface_List_SizeW(&length, &interface_pkg_usb, nullptr, CM_GET_DEVICE_INTERFACE_LIST_PRESENT),
      CR_SUCCESS);
  // Counted in characters: 69 for the path, one for its zero and one for the empty text that ends
  // the list, 71 in all. The unplugged device's path is not part of it.
  EXPECT_EQ(length, burn_path.size() + 2);
  std::vector<WCHAR> list(length);
  ASSERT_EQ(CM_Get_Device_Interface_ListW(&interface_pkg_usb, nullptr, list.data(), length, 0), CR_SUCCESS);
  EXPECT_EQ(ascii(list.data()), burn_path);
  EXPECT_EQ(list[length - 1], 0);
  // One character less would lose the closing empty text, so the call refuses instead of returning
  // a list without an end.
  EXPECT_EQ(CM_Get_Device_Interface_ListW(&interface_pkg_usb, nullptr, list.data(), length - 1, 0), CR_BUFFER_SMALL);

  // A device without such interfaces gives the empty list.
  std::u16string hub = u"USB\\ROOT_HUB30\\4&1&0&0";
  ASSERT_EQ(CM_Get_Device_Interface_List_SizeW(&length, &interface_pkg_usb, hub.data(), 0), CR_SUCCESS);
  // An empty list still needs its closing zero, so no interfaces means a length of 1, not 0, and
  // the call succeeds.
  EXPECT_EQ(length, 1u);
}

}  // namespace
