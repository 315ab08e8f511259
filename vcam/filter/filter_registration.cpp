#include "filter_registration.h"

#include "module_state.h"
#include "virtual_camera_ids.h"

#include "com_guards.h"

#include <dshow.h>

namespace platform::vcam::registration {

namespace {

constexpr WCHAR video_input_category_text[] = u"{860BB310-5D01-11d0-BD3B-00A0C911CE86}";
constexpr WCHAR machine_classes_prefix[] = u"SOFTWARE\\Classes\\";
constexpr DWORD filter_merit = MERIT_NORMAL;

HRESULT from_status(LONG status) {
  return status == ERROR_SUCCESS ? S_OK : static_cast<HRESULT>(0x80070000u | (static_cast<DWORD>(status) & 0xFFFFu));
}

HRESULT set_reg_value(HKEY root, const std::u16string &key, const WCHAR *value_name, DWORD type, const BYTE *data,
                      DWORD size) {
  HKEY handle = nullptr;
  LONG status =
      RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &handle, nullptr);
  if (status != ERROR_SUCCESS) return from_status(status);
  status = RegSetValueExW(handle, value_name, 0, type, data, size);
  RegCloseKey(handle);
  return from_status(status);
}

}  // namespace

std::u16string make_clsid_key(const std::u16string &prefix) { return prefix + u"CLSID\\" + FILTER_CLSID_STRING_W; }

std::u16string make_device_instance_key(const std::u16string &prefix) {
  return prefix + u"CLSID\\" + video_input_category_text + u"\\Instance\\" + FILTER_CLSID_STRING_W;
}

HRESULT set_reg_string(HKEY root, const std::u16string &key, const WCHAR *value_name, const std::u16string &text) {
  return set_reg_value(root, key, value_name, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

HRESULT set_reg_dword(HKEY root, const std::u16string &key, const WCHAR *value_name, DWORD value) {
  return set_reg_value(root, key, value_name, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof(value));
}

HRESULT register_clsid_tree(HKEY root, const std::u16string &prefix, const std::u16string &library_path) {
  const std::u16string key = make_clsid_key(prefix);
  const std::u16string server = key + u"\\InprocServer32";
  HRESULT hr = set_reg_string(root, key, nullptr, VIRTUAL_CAMERA_DISPLAY_NAME_W);
  if (SUCCEEDED(hr)) hr = set_reg_string(root, server, nullptr, library_path);
  if (SUCCEEDED(hr)) hr = set_reg_string(root, server, u"ThreadingModel", u"Both");
  return hr;
}

HRESULT register_device_instance(HKEY root, const std::u16string &prefix) {
  const std::u16string key = make_device_instance_key(prefix);
  HRESULT hr = set_reg_string(root, key, u"FriendlyName", VIRTUAL_CAMERA_DISPLAY_NAME_W);
  if (SUCCEEDED(hr)) hr = set_reg_string(root, key, u"CLSID", FILTER_CLSID_STRING_W);
  if (SUCCEEDED(hr)) hr = set_reg_dword(root, key, u"Merit", filter_merit);
  return hr;
}

HRESULT unregister_clsid_tree(HKEY root, const std::u16string &prefix) {
  const std::u16string key = make_clsid_key(prefix);
  RegDeleteKeyW(root, (key + u"\\InprocServer32").c_str());
  RegDeleteKeyW(root, key.c_str());
  return S_OK;
}

HRESULT unregister_device_instance(HKEY root, const std::u16string &prefix) {
  RegDeleteKeyW(root, make_device_instance_key(prefix).c_str());
  return S_OK;
}

HRESULT register_filter_with_mapper() {
  win_com::com_ptr<IFilterMapper2> mapper;
  HRESULT hr =
      CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, mapper.put_void());
  if (FAILED(hr) || !mapper) return FAILED(hr) ? hr : E_NOINTERFACE;
  static const REGPINTYPES pin_type = {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24};
  REGFILTERPINS2 pin = {};
  pin.dwFlags = REG_PINFLAG_B_OUTPUT;
  pin.cInstances = 0;
  pin.nMediaTypes = 1;
  pin.lpMediaType = &pin_type;
  pin.nMediums = 0;
  pin.lpMedium = nullptr;
  pin.clsPinCategory = &PIN_CATEGORY_CAPTURE;
  REGFILTER2 filter = {};
  filter.dwVersion = 2;
  filter.dwMerit = filter_merit;
  filter.cPins2 = 1;
  filter.rgPins2 = &pin;
  return mapper->RegisterFilter(CLSID_VIRTUAL_CAM_FILTER, VIRTUAL_CAMERA_DISPLAY_NAME_W, nullptr,
                                &CLSID_VideoInputDeviceCategory, nullptr, &filter);
}

HRESULT unregister_filter_with_mapper() {
  win_com::com_ptr<IFilterMapper2> mapper;
  HRESULT hr =
      CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, mapper.put_void());
  if (FAILED(hr) || !mapper) return FAILED(hr) ? hr : E_NOINTERFACE;
  return mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, CLSID_VIRTUAL_CAM_FILTER);
}

bool is_access_denied(HRESULT hr) { return hr == E_ACCESSDENIED; }

}  // namespace platform::vcam::registration

using namespace platform::vcam;
using namespace platform::vcam::registration;

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer() {
  const std::u16string library_path = module_state::dll_path();
  // Without its own path the library would register a server that cannot be loaded.
  if (library_path.empty()) return E_UNEXPECTED;
  win_com::com_apartment apartment;
  HRESULT hr = register_clsid_tree(HKEY_CLASSES_ROOT, u"", library_path);
  if (SUCCEEDED(hr)) hr = register_device_instance(HKEY_CLASSES_ROOT, u"");
  if (FAILED(hr)) return hr;
  hr = register_clsid_tree(HKEY_LOCAL_MACHINE, machine_classes_prefix, library_path);
  if (SUCCEEDED(hr)) hr = register_device_instance(HKEY_LOCAL_MACHINE, machine_classes_prefix);
  // Without elevation the machine-wide keys are refused; the class keys above still register
  // the filter for this user.
  if (FAILED(hr) && !is_access_denied(hr)) return hr;
  return register_filter_with_mapper();
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllUnregisterServer() {
  win_com::com_apartment apartment;
  HRESULT hr = unregister_filter_with_mapper();
  unregister_device_instance(HKEY_CLASSES_ROOT, u"");
  unregister_clsid_tree(HKEY_CLASSES_ROOT, u"");
  unregister_device_instance(HKEY_LOCAL_MACHINE, machine_classes_prefix);
  unregister_clsid_tree(HKEY_LOCAL_MACHINE, machine_classes_prefix);
  if (SUCCEEDED(hr) || hr == static_cast<HRESULT>(0x80070002u)) return S_OK;
  return hr;
}
