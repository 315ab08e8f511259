// The filter mapper (CLSID_FilterMapper2): registers a filter as a device of a category under
// HKEY_CLASSES_ROOT\CLSID\{category}\Instance\{instance}, where the system device enumerator
// finds it, and removes it again.
#include <compat/com_object.h>
#include "dshow/dshow_internal.h"
#include "dshow/dshow_registry_text.h"

#include <compat/guid_text.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace compat::dshow {

namespace {

// Filters registered without a category land in the platform's legacy filter category.
DEFINE_GUID(CLSID_LegacyAmFilterCategory, 0x083863f1, 0x70de, 0x11d0, 0xbd, 0x40, 0x00, 0xa0, 0xc9, 0x11, 0xce, 0x86);

// Builds the key path under HKEY_CLASSES_ROOT that RegisterFilter and UnregisterFilter share. Both
// must be given the same category and instance to reach the same key.
std::u16string instance_key(const CLSID *category, const WCHAR *instance, REFCLSID filter) {
  const CLSID &cat = category ? *category : CLSID_LegacyAmFilterCategory;
  // A null or empty instance falls back to the text of the filter's CLSID. An empty name would
  // otherwise lead to the Instance key, which all filters of the category share and which
  // UnregisterFilter would then delete as a tree.
  std::u16string name = instance && *instance ? std::u16string(instance) : compat::guid_to_wide_text(filter);
  return u"CLSID\\" + compat::guid_to_wide_text(cat) + u"\\Instance\\" + name;
}

// Appends the lowest byte first, whatever the byte order of the machine: 0x00600000 becomes 00 00
// 60 00.
void put_dword(std::vector<BYTE> &out, DWORD value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}
// Appends 16 bytes in the memory layout of a little-endian GUID: the first three fields have their
// low byte first, Data4 is copied as it stands. A null pointer is written as GUID_NULL, which
// keeps the records at a fixed size.
void put_guid(std::vector<BYTE> &out, const GUID *guid) {
  GUID value = guid ? *guid : GUID_NULL;
  put_dword(out, value.Data1);
  out.push_back(static_cast<BYTE>(value.Data2));
  out.push_back(static_cast<BYTE>(value.Data2 >> 8));
  out.push_back(static_cast<BYTE>(value.Data3));
  out.push_back(static_cast<BYTE>(value.Data3 >> 8));
  out.insert(out.end(), value.Data4, value.Data4 + 8);
}

// "FilterData": the filter's merit and pins, little-endian words:
// version, merit, pin count; per pin: flags, instances, media type count, medium count, pin
// category; then its media types (major, minor) and mediums (medium, dw1, dw2).
std::vector<BYTE> filter_data(const REGFILTER2 &filter) {
  std::vector<BYTE> out;
  put_dword(out, filter.dwVersion);
  put_dword(out, filter.dwMerit);
  // The pin fields of REGFILTER2 are a union chosen by dwVersion, and cPins2 and rgPins2 are valid
  // for version 2 only. Other versions are stored with a pin count of 0, so the data is 12 bytes
  // long.
  if (filter.dwVersion != 2) {
    put_dword(out, 0);
    return out;
  }
  put_dword(out, filter.cPins2);
  for (ULONG p = 0; p < filter.cPins2 && filter.rgPins2; ++p) {
    const REGFILTERPINS2 &pin = filter.rgPins2[p];
    // A missing array counts as empty, so the counts written below match the number of records
    // that follow them.
    UINT types = pin.lpMediaType ? pin.nMediaTypes : 0;
    UINT mediums = pin.lpMedium ? pin.nMediums : 0;
    put_dword(out, pin.dwFlags);
    put_dword(out, pin.cInstances);
    put_dword(out, types);
    put_dword(out, mediums);
    put_guid(out, pin.clsPinCategory);
    // Each media type adds 32 bytes and each medium 24. A version 2 filter with one pin, one media
    // type and no mediums takes 12 + 32 + 32 = 76 bytes.
    for (UINT t = 0; t < types; ++t) {
      put_guid(out, pin.lpMediaType[t].clsMajorType);
      put_guid(out, pin.lpMediaType[t].clsMinorType);
    }
    for (UINT m = 0; m < mediums; ++m) {
      put_guid(out, &pin.lpMedium[m].clsMedium);
      put_dword(out, pin.lpMedium[m].dw1);
      put_dword(out, pin.lpMedium[m].dw2);
    }
  }
  return out;
}

class filter_mapper final : public com::object<filter_mapper, IFilterMapper2, IID_IFilterMapper2> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCategory(REFCLSID, DWORD, const WCHAR *) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID *category, const WCHAR *instance, REFCLSID filter) override {
    std::u16string key = instance_key(category, instance, filter);
    // Removes the instance key with everything beneath it. The filter's own CLSID registration
    // lies elsewhere and stays.
    return hresult_from_status(RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str()));
  }

  HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID filter, const WCHAR *name, IMoniker **moniker,
                                           const CLSID *category, const WCHAR *instance,
                                           const REGFILTER2 *description) override {
    if (!name || !description) return E_POINTER;
    // No moniker is created here; a caller that asks for one gets null even on success.
    if (moniker) *moniker = nullptr;
    std::u16string path = instance_key(category, instance, filter);
    HKEY key = nullptr;
    // Creates missing parent keys too and opens the key if it exists, so registering the same
    // instance again overwrites its values.
    LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                  nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return hresult_from_status(status);
    status = set_text_value(key, u"FriendlyName", name);
    // Each step runs only if the one before succeeded, so the status returned is that of the first
    // failure. The registry source needs this value to create the filter.
    if (status == ERROR_SUCCESS) status = set_text_value(key, u"CLSID", compat::guid_to_wide_text(filter));
    if (status == ERROR_SUCCESS) {
      std::vector<BYTE> data = filter_data(*description);
      // Stored as binary, so text_values passes over it and it does not appear in the device's
      // property bag.
      status = RegSetValueExW(key, u"FilterData", 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
    }
    // Reached on success and failure alike, so the key handle does not leak.
    RegCloseKey(key);
    return hresult_from_status(status);
  }

  HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumMoniker **, DWORD, BOOL, DWORD, BOOL, DWORD, const GUID *,
                                                const REGPINMEDIUM *, const CLSID *, BOOL, BOOL, DWORD, const GUID *,
                                                const REGPINMEDIUM *, const CLSID *) override {
    return E_NOTIMPL;
  }

 private:
};

}  // namespace

HRESULT create_filter_mapper(REFIID iid, void **object) {
  if (!object) return E_POINTER;
  auto *mapper = new filter_mapper();
  HRESULT hr = mapper->QueryInterface(iid, object);
  mapper->Release();
  return hr;
}

}  // namespace compat::dshow
