// Device source of filters registered in a category: the subkeys of
// HKEY_CLASSES_ROOT\CLSID\{category}\Instance, created through their "CLSID" value.
#include "dshow/dshow_internal.h"
#include "dshow/dshow_registry_text.h"

#include <compat/guid_text.h>
#include <objbase.h>

namespace compat::dshow {

namespace {

// Folds a to z by subtracting 32, so 'c' (99) equals 'C' (67). Characters outside ASCII must match
// exactly.
bool equal_ascii_nocase(const std::u16string &a, const std::u16string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i] >= u'a' && a[i] <= u'z' ? a[i] - 32 : a[i];
    char16_t y = b[i] >= u'a' && b[i] <= u'z' ? b[i] - 32 : b[i];
    if (x != y) return false;
  }
  return true;
}

// Holds no state; each call reads the registry anew.
class registered_filters final : public device_source_i {
 public:
  std::vector<device_entry_s> devices(REFCLSID category) override {
    std::vector<device_entry_s> result;
    std::u16string category_text = compat::guid_to_wide_text(category);
    std::u16string path = u"CLSID\\" + category_text + u"\\Instance";
    HKEY instances = nullptr;
    // A category without an Instance key has no registered filters, so the result is empty, not an
    // error.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &instances) != ERROR_SUCCESS) return result;
    for (const std::u16string &name : subkey_names(instances)) {
      HKEY key = nullptr;
      // A subkey that cannot be opened, perhaps because it was just removed, is skipped and the
      // rest are still listed.
      if (RegOpenKeyExW(instances, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
      device_entry_s entry;
      // Subkey names are unique under one key, which makes the display name unique within the
      // category.
      entry.display_name = u"@device:sw:" + category_text + u"\\" + name;
      entry.properties = text_values(key);
      RegCloseKey(key);
      std::optional<GUID> clsid;
      for (const auto &[value_name, text] : entry.properties) {
        if (equal_ascii_nocase(value_name, u"CLSID")) clsid = compat::guid_from_text(text);
      }
      // Without a valid CLSID the entry is still listed with its properties, but create_filter
      // stays empty and BindToObject answers E_FAIL.
      if (clsid) {
        CLSID filter = *clsid;
        // The CLSID is captured by value, as the function outlives this loop inside the entry.
        entry.create_filter = [filter](REFIID iid, void **object) {
          return CoCreateInstance(filter, nullptr, CLSCTX_INPROC_SERVER, iid, object);
        };
      }
      result.push_back(std::move(entry));
    }
    RegCloseKey(instances);
    return result;
  }
};

}  // namespace

device_source_i &registered_filter_source() {
  static registered_filters source;
  return source;
}

}  // namespace compat::dshow
