// Cameras plugged into this process: listed among the video input devices beside the registered
// filters and the device host's cameras, with capture filters that carry their controls.
#include "dshow/dshow_capture_internal.h"
#include "dshow/dshow_internal.h"
#include "internal.h"
#include "internal.h"

#include <compat/camera_controls.h>
#include <compat/guid_text.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace compat::camera {

namespace {

std::u16string wide(const std::string &text) { return compat::widen(text.c_str(), text.size()); }

// The list is shared by whoever plugs, unplugs or enumerates, so each access to cameras_ happens
// under lock_. Enumeration hands out entries built from copies, which stay usable after the lock
// is released.
class plugged_cameras final : public compat::dshow::device_source_i {
 public:
  std::vector<compat::dshow::device_entry_s> devices(REFCLSID category) override {
    std::vector<compat::dshow::device_entry_s> result;
    if (category != CLSID_VideoInputDeviceCategory) return result;
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto &camera : cameras_) result.push_back(entry_of(camera));
    return result;
  }

  void plug(compat::devhost::camera_s camera) {
    // A camera without a topology gets a default one: camera terminal, processing unit, then one
    // node per extension unit. Two extension units thus give four nodes, with the extension units
    // at indexes 2 and 3.
    if (camera.topology.empty()) {
      camera.topology = {compat::devhost::topology_node_e::camera_terminal,
                         compat::devhost::topology_node_e::processing_unit};
      camera.topology.insert(camera.topology.end(), camera.extension_units.size(),
                             compat::devhost::topology_node_e::extension_unit);
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Removing first makes a second plug of the same path replace the camera instead of listing it
    // twice; the new entry goes to the end.
    remove_locked(camera.path);
    cameras_.push_back(std::move(camera));
  }

  void unplug(const std::string &path) {
    std::lock_guard<std::mutex> guard(lock_);
    remove_locked(path);
  }

 private:
  // The caller must already hold lock_, which is not recursive. Paths compare in lower case, and
  // an unknown path removes nothing.
  void remove_locked(const std::string &path) {
    const std::string key = lower(path);
    cameras_.erase(std::remove_if(cameras_.begin(), cameras_.end(),
                                  [&](const compat::devhost::camera_s &c) { return lower(c.path) == key; }),
                   cameras_.end());
  }

  static compat::dshow::device_entry_s entry_of(const compat::devhost::camera_s &camera) {
    compat::dshow::device_entry_s entry;
    entry.display_name = u"@device:pnp:" + wide(lower(camera.path));
    entry.properties = {{u"FriendlyName", wide(camera.name)},
                        {u"DevicePath", wide(camera.path)},
                        {u"CLSID", compat::guid_to_wide_text(CLSID_Proxy)}};
    // The camera is captured by value, so the entry can still create a filter after the camera has
    // left the list, and it does so without taking lock_.
    entry.create_filter = [camera](REFIID iid, void **object) {
      IBaseFilter *inner = nullptr;
      HRESULT hr = compat::dshow::create_capture_filter(
          wide(camera.name), CLSID_Proxy, compat::dshow::camera_pin_formats(camera), camera.topology,
          sizeof(VIDEO_STREAM_CONFIG_CAPS), IID_IBaseFilter, reinterpret_cast<void **>(&inner));
      if (FAILED(hr)) return hr;
      hr = wrap_camera_filter(camera.path, inner, iid, object);
      // The wrapping filter takes its own reference to inner, so this one is dropped whether
      // wrapping succeeded or not.
      inner->Release();
      return hr;
    };
    return entry;
  }

  std::mutex lock_;
  std::vector<compat::devhost::camera_s> cameras_;
};

// The source is created and registered once, on the first plug or unplug.
plugged_cameras &plugged() {
  static plugged_cameras *source = [] {
    auto *created = new plugged_cameras;  // lives as long as the process, as sources must
    compat::dshow::add_device_source(created);
    return created;
  }();
  return *source;
}

}  // namespace

// Only lists the camera; attach_camera_controls supplies its controls. A filter notes the
// attachment number when it is created, so controls attached afterwards are out of its reach.
void plug_camera(const compat::devhost::camera_s &camera) { plugged().plug(camera); }

void unplug_camera(const std::string &device_path) { plugged().unplug(device_path); }

}  // namespace compat::camera
