// Registration state of the virtual camera filter and the elevated registration programs.
#include "platform/windows/vcam/vcam_registration.h"

#include <windows.h>
#include <dshow.h>
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>

#include <QFileInfo>

#include "com_guards.h"
#include "platform/windows/devices/dshow_device_enumerator.h"

namespace platform::vcam {

namespace {

// This path and filter_instance_key carry the same class id, so a changed id has to be changed in
// both, or is_filter_registered looks for two different filters.
constexpr WCHAR filter_server_key[] = u"CLSID\\{8E14549B-DB61-4309-AFA1-3578E927E935}\\InprocServer32";
constexpr WCHAR filter_instance_key[] =
    u"CLSID\\{860BB310-5D01-11d0-BD3B-00A0C911CE86}\\Instance\\{8E14549B-DB61-4309-AFA1-3578E927E935}";
constexpr WCHAR filter_friendly_name[] = u"Velk Virtual Camera";

// Any failure to open the key counts as absent, a refused read included. Keys under CLSID are
// looked up in the registry view of this process's own bitness.
bool class_key_exists(const WCHAR *path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace

bool is_filter_registered() { return class_key_exists(filter_server_key) && class_key_exists(filter_instance_key); }

bool is_filter_listed() {
  // COM has to be usable on this thread before the device list can be read; the object stays in
  // scope until the enumeration is done.
  win_com::com_apartment apartment;
  if (!apartment.usable()) return false;
  bool listed = false;
  platform::for_each_device(CLSID_VideoInputDeviceCategory, [&](IMoniker *, IPropertyBag *bag) {
    // The result is overwritten for each device visited, so a later device would undo a match; the
    // callback therefore returns false as soon as the name fits.
    listed = platform::read_property_bag_string(bag, u"FriendlyName") == QString::fromUtf16(filter_friendly_name);
    return !listed;
  });
  return listed;
}

bool is_filter_installed() { return is_filter_registered() || is_filter_listed(); }

bool run_registration_tool(const QString &application_folder, const QString &program, bool install,
                           uint32_t timeout_ms) {
  const QString path = application_folder + "/" + program;
  if (!QFileInfo(path).isFile()) return false;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // SEE_MASK_NOCLOSEPROCESS makes the call hand back the process handle needed for the wait and
  // the exit code; closing it is then this function's job.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NO_CONSOLE;
  info.lpVerb = u"runas";
  info.lpFile = reinterpret_cast<const WCHAR *>(path.utf16());
  info.lpParameters = install ? u"/install" : u"/uninstall";
  info.nShow = SW_HIDE;
  // A user who declines the elevation prompt ends up here too, as a failed start.
  if (!ShellExecuteExW(&info) || !info.hProcess) return false;
  // Starting from 1 makes a time-out or a failed wait read as failure, since only 0 counts as
  // success.
  DWORD exit_code = 1;
  if (WaitForSingleObject(info.hProcess, timeout_ms) == WAIT_OBJECT_0) {
    if (!GetExitCodeProcess(info.hProcess, &exit_code)) exit_code = 1;
  }
  // A program still running after the time-out is left to finish on its own.
  CloseHandle(info.hProcess);
  return exit_code == 0;
}

}  // namespace platform::vcam
