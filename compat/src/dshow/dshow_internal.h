// DirectShow classes of the platform: creation functions and the device sources behind the
// system device enumerator.
#pragma once
#include <dshow.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace compat::dshow {

HRESULT create_memory_allocator(REFIID iid, void **object);
HRESULT create_filter_mapper(REFIID iid, void **object);
HRESULT create_system_device_enum(REFIID iid, void **object);

// One device as the enumerator offers it: its property bag values (all text) and how to create
// the filter that serves it.
struct device_entry_s {
  std::u16string display_name;                                        // unique among the category's devices
  std::vector<std::pair<std::u16string, std::u16string>> properties;  // "FriendlyName", "CLSID", ...
  std::vector<std::pair<std::u16string, int32_t>> numbers;            // "WaveInId" (read as VT_I4)
  std::function<HRESULT(REFIID iid, void **object)> create_filter;
};

// A source of devices for categories: registered filters are one; devices served by the device
// host are another. Each is asked on every enumeration, so devices appear and go at once.
class device_source_i {
 public:
  virtual std::vector<device_entry_s> devices(REFCLSID category) = 0;

 protected:
  ~device_source_i() = default;
};

// Adds a source for all later enumerations (sources live as long as the process).
void add_device_source(device_source_i *source);

// The registry source: filters registered under HKEY_CLASSES_ROOT\CLSID\{category}\Instance.
device_source_i &registered_filter_source();

}  // namespace compat::dshow
