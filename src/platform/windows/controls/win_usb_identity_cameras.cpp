/*
 * Enumerates the video input devices and collects the extension units of one camera or of all.
 * Both public functions run the same enumeration with their own visitor, whose return value
 * decides whether it goes on. For each camera wanted, the descriptor is read first and the filter
 * bound second, so a failed bind costs only the matching.
 */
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
  // Declared first so that it outlives the enumeration and the filters bound inside the visits.
  win_com::com_apartment apartment;
  int index = 0;
  for_each_device(CLSID_VideoInputDeviceCategory, [&](IMoniker *moniker, IPropertyBag *bag) {
    camera_xu_units_s camera;
    camera.friendly_name = read_property_bag_string(bag, u"FriendlyName");
    camera.device_path = read_property_bag_string(bag, u"DevicePath");
    // A skipped device uses up no index: if the second of three devices has no path, the third
    // gets index 1.
    if (camera.device_path.isEmpty()) return true;
    camera.index = index++;
    return visit(camera, moniker);
  });
}

QList<xu_unit_s> units_of(IMoniker *moniker, const QString &device_path) {
  const QList<xu_unit_s> units = usb_xu_units_of_path(device_path);
  win_com::com_ptr<IBaseFilter> filter = bind_filter(moniker);
  if (!filter) return units;
  return build_xu_unit_list(filter.get(), units);
}

}  // namespace

QList<xu_unit_s> xu_units_of_camera_index(int index) {
  QList<xu_unit_s> units;
  if (index < 0) return units;
  for_each_camera([&](camera_xu_units_s &camera, IMoniker *moniker) {
    if (camera.index != index) return true;
    units = units_of(moniker, camera.device_path);
    // Ends the enumeration, so cameras after the wanted one are not bound or probed.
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
