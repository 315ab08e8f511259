// Registration state of the virtual camera filter and the elevated registration programs.
#include "platform/windows/vcam/vcam_registration.h"

#include <windows.h>
#include <dshow.h>
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>

#include <QFileInfo>

namespace platform::vcam {

namespace {

constexpr WCHAR filter_server_key[] = u"CLSID\\{8E14549B-DB61-4309-AFA1-3578E927E935}\\InprocServer32";
constexpr WCHAR filter_instance_key[] =
    u"CLSID\\{860BB310-5D01-11d0-BD3B-00A0C911CE86}\\Instance\\{8E14549B-DB61-4309-AFA1-3578E927E935}";
constexpr WCHAR filter_friendly_name[] = u"Velk Virtual Camera";

bool class_key_exists(const WCHAR *path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Releases a COM interface pointer at the end of its scope.
template <typename T> class com_ptr_s {
 public:
  com_ptr_s() = default;
  ~com_ptr_s() {
    if (p_) p_->Release();
  }
  com_ptr_s(const com_ptr_s &) = delete;
  com_ptr_s &operator=(const com_ptr_s &) = delete;
  T **out() { return &p_; }
  void **out_void() { return reinterpret_cast<void **>(&p_); }
  T *operator->() const { return p_; }
  T *get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T *p_ = nullptr;
};

// Leaves the apartment on the way out when entering it counted.
class com_apartment_s {
 public:
  com_apartment_s() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~com_apartment_s() {
    if (result_ == S_OK || result_ == S_FALSE) CoUninitialize();
  }
  com_apartment_s(const com_apartment_s &) = delete;
  com_apartment_s &operator=(const com_apartment_s &) = delete;
  // A thread already in another apartment can still use COM.
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

bool friendly_name_matches(IMoniker *moniker) {
  com_ptr_s<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.out_void())) || !bag) return false;
  VARIANT name;
  VariantInit(&name);
  bool match = false;
  if (SUCCEEDED(bag->Read(u"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR && name.bstrVal) {
    match = std::u16string_view(name.bstrVal) == std::u16string_view(filter_friendly_name);
  }
  VariantClear(&name);
  return match;
}

}  // namespace

bool is_filter_registered() {
  return class_key_exists(filter_server_key) && class_key_exists(filter_instance_key);
}

bool is_filter_listed() {
  com_apartment_s apartment;
  if (!apartment.usable()) return false;
  com_ptr_s<ICreateDevEnum> devices;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              devices.out_void())) ||
      !devices) {
    return false;
  }
  com_ptr_s<IEnumMoniker> monikers;
  if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.out(), 0) != S_OK || !monikers) {
    return false;
  }
  for (;;) {
    com_ptr_s<IMoniker> moniker;
    if (monikers->Next(1, moniker.out(), nullptr) != S_OK || !moniker) return false;
    if (friendly_name_matches(moniker.get())) return true;
  }
}

bool is_filter_installed() { return is_filter_registered() || is_filter_listed(); }

bool run_registration_tool(const QString &application_folder, const QString &program, bool install,
                           uint32_t timeout_ms) {
  const QString path = application_folder + "/" + program;
  if (!QFileInfo(path).isFile()) return false;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NO_CONSOLE;
  info.lpVerb = u"runas";
  info.lpFile = reinterpret_cast<const WCHAR *>(path.utf16());
  info.lpParameters = install ? u"/install" : u"/uninstall";
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info) || !info.hProcess) return false;
  DWORD exit_code = 1;
  if (WaitForSingleObject(info.hProcess, timeout_ms) == WAIT_OBJECT_0) {
    if (!GetExitCodeProcess(info.hProcess, &exit_code)) exit_code = 1;
  }
  // A program still running after the time-out is left to finish on its own.
  CloseHandle(info.hProcess);
  return exit_code == 0;
}

}  // namespace platform::vcam
