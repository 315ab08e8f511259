#include "platform/windows/controls/win_usb_identity_cameras.h"

#include <functional>

#include "platform/windows/devices/dshow_device_enumerator.h"
#include "platform/windows/devices/dshow_directshow_extras.h"
#include "platform/windows/controls/win_usb_identity.h"

namespace platform {

namespace {

// Calls visit for each video input device with a device path, in enumeration order, until it
// returns false.
void for_each_camera(const std::function<bool(camera_xu_units_s &, IMoniker *)> &visit) {
  com_init_scope_enter();
  ICreateDevEnum *devices = nullptr;
  IEnumMoniker *monikers = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                 reinterpret_cast<void **>(&devices))) &&
      devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) == S_OK && monikers) {
    IMoniker *moniker = nullptr;
    int index = 0;
    bool more = true;
    while (more && monikers->Next(1, &moniker, nullptr) == S_OK) {
      if (!moniker) continue;
      camera_xu_units_s camera;
      IPropertyBag *bag = nullptr;
      if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(&bag))) &&
          bag) {
        camera.friendly_name = read_property_bag_string(bag, u"FriendlyName");
        camera.device_path = read_property_bag_string(bag, u"DevicePath");
        bag->Release();
      }
      if (!camera.device_path.isEmpty()) {
        camera.index = index++;
        more = visit(camera, moniker);
      }
      moniker->Release();
      moniker = nullptr;
    }
  }
  if (monikers) monikers->Release();
  if (devices) devices->Release();
  com_init_scope_leave();
}

QList<xu_unit_s> units_of(IMoniker *moniker, const QString &device_path) {
  const QList<xu_unit_s> units = usb_xu_units_of_path(device_path);
  IBaseFilter *filter = nullptr;
  if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&filter))) || !filter)
    return units;
  QList<xu_unit_s> matched = build_xu_unit_list(filter, units);
  filter->Release();
  return matched;
}

}  // namespace

QList<xu_unit_s> xu_units_of_camera_index(int index) {
  QList<xu_unit_s> units;
  if (index < 0) return units;
  for_each_camera([&](camera_xu_units_s &camera, IMoniker *moniker) {
    if (camera.index != index) return true;
    units = units_of(moniker, camera.device_path);
    return false;
  });
  return units;
}

QList<camera_xu_units_s> list_camera_xu_units() {
  QList<camera_xu_units_s> cameras;
  for_each_camera([&](camera_xu_units_s &camera, IMoniker *moniker) {
    camera.units = units_of(moniker, camera.device_path);
    cameras.append(camera);
    return true;
  });
  return cameras;
}

}  // namespace platform
