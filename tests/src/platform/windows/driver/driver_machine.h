// The emulated machine as the driver tests prepare and inspect it: files on drive C:, the USB
// class key's driver records, burn-mode device nodes, pnputil's forced outcome.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <compat/compat.h>
#include <compat/device_nodes.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace driver_machine {

inline constexpr char usb_class_key[] =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";

// Machine-wide registry keys take writes only from an elevated process; the test process becomes
// one for the life of this object.
class elevated_scope_s {
 public:
  elevated_scope_s() { setenv("COMPAT_ELEVATED", "1", 1); }
  ~elevated_scope_s() { unsetenv("COMPAT_ELEVATED"); }
};

inline std::string host(const std::string &platform_path) { return compat::host_path(platform_path); }

inline void write_file(const std::string &host_path, const std::string &content) {
  std::filesystem::create_directories(std::filesystem::path(host_path).parent_path());
  std::ofstream(host_path, std::ios::binary) << content;
}

inline std::string read_file(const std::string &host_path) {
  std::ifstream in(host_path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A driver record under the USB class key; an empty value is left out.
inline void add_driver_record(const std::string &subkey, const std::string &matching_id, const std::string &inf_path) {
  elevated_scope_s elevated;
  HKEY key = nullptr;
  std::string path = std::string(usb_class_key) + "\\" + subkey;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (!matching_id.empty()) {
    RegSetValueExA(key, "MatchingDeviceId", 0, REG_SZ, reinterpret_cast<const BYTE *>(matching_id.c_str()),
                   static_cast<DWORD>(matching_id.size() + 1));
  }
  if (!inf_path.empty()) {
    RegSetValueExA(key, "InfPath", 0, REG_SZ, reinterpret_cast<const BYTE *>(inf_path.c_str()),
                   static_cast<DWORD>(inf_path.size() + 1));
  }
  RegCloseKey(key);
}

inline std::string read_driver_value(const std::string &subkey, const char *name) {
  HKEY key = nullptr;
  std::string path = std::string(usb_class_key) + "\\" + subkey;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  char buffer[1024] = {};
  DWORD size = sizeof buffer - 1;
  DWORD type = 0;
  LONG status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? std::string(buffer) : "<no value>";
}

// An INF file in the system's INF folder.
inline void add_system_inf(const std::string &name) { write_file(host("C:\\Windows\\INF\\" + name), "; inf\n"); }

// A burn-mode camera plugged into the machine, without a driver.
inline compat::device_node_s burn_mode_device(const std::string &serial = "0001") {
  compat::device_node_s node;
  node.instance_id = "USB\\VID_6C1D&PID_2018\\" + serial;
  node.parent = "USB\\ROOT_HUB30\\4&1&0&0";
  node.hardware_ids = {"USB\\VID_6C1D&PID_2018&REV_0100", "USB\\VID_6C1D&PID_2018"};
  node.compatible_ids = {"USB\\Class_FF&SubClass_00&Prot_00", "USB\\Class_FF"};
  node.address = 2;
  return node;
}

// Makes pnputil end with this code (0 and 3010 after doing its work, others before).
inline void force_pnputil_exit_code(unsigned code) {
  write_file(std::string(compat_root()) + "/pnputil/exit_code", std::to_string(code) + "\n");
}

}  // namespace driver_machine
