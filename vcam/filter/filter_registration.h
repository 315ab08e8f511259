// Registration of the filter: COM class keys, the device instance under the video input device
// category and the filter mapper's entry. Each step's result is an HRESULT.
#pragma once

#include <windows.h>

#include <string>

namespace platform::vcam::registration {

// "CLSID\{8E14549B-...}" after the prefix.
std::u16string make_clsid_key(const std::u16string &prefix);
// "CLSID\{860BB310-...}\Instance\{8E14549B-...}" after the prefix.
std::u16string make_device_instance_key(const std::u16string &prefix);

// Create-or-open the key for writing, set the value (null name: the default value), close it.
HRESULT set_reg_string(HKEY root, const std::u16string &key, const WCHAR *value_name, const std::u16string &text);
HRESULT set_reg_dword(HKEY root, const std::u16string &key, const WCHAR *value_name, DWORD value);

HRESULT register_clsid_tree(HKEY root, const std::u16string &prefix, const std::u16string &library_path);
HRESULT register_device_instance(HKEY root, const std::u16string &prefix);
HRESULT unregister_clsid_tree(HKEY root, const std::u16string &prefix);
HRESULT unregister_device_instance(HKEY root, const std::u16string &prefix);

HRESULT register_filter_with_mapper();
HRESULT unregister_filter_with_mapper();

bool is_access_denied(HRESULT hr);

}  // namespace platform::vcam::registration
