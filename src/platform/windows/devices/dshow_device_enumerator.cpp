// Camera enumeration and the supported-camera rule.
#include "platform/windows/devices/dshow_device_enumerator.h"
#include "platform/windows/devices/dshow_directshow_extras.h"
#include "platform/windows/controls/win_usb_identity.h"

#include <algorithm>
#include <atomic>

namespace platform {

namespace {

std::atomic<bool> show_all{false};

// When the filter reports no topology on its own, a capture proxy may only build it once the
// filter sits in a graph: count again inside a temporary graph and keep the larger count.
int topology_count_in_graph(IBaseFilter *filter) {
  int count = topology_count_of_filter(filter);
  if (count != 0) return count;
  win_com::com_ptr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.put_void())) ||
      !graph)
    return count;
  if (SUCCEEDED(graph->AddFilter(filter, u"UvcEnumProbe"))) {
    int again = topology_count_of_filter(filter);
    if (again > count) count = again;
    graph->RemoveFilter(filter);
  }
  return count;
}

// The GUID of each extension unit in descriptor order, in the GUID's memory layout; a unit whose
// GUID begins with eight zero bytes is left out.
QList<QByteArray> extension_unit_guids(const QString &device_path) {
  QList<QByteArray> guids;
  for (const xu_unit_s &unit : usb_xu_units_of_path(device_path)) {
    const QByteArray guid(reinterpret_cast<const char *>(&unit.guid), sizeof unit.guid);
    if (std::all_of(guid.begin(), guid.begin() + 8, [](char byte) { return byte == 0; })) continue;
    guids.append(guid);
  }
  return guids;
}

camera_device_info_s describe(IMoniker *moniker, IPropertyBag *bag) {
  camera_device_info_s camera;
  camera.name = read_property_bag_string(bag, u"FriendlyName");
  camera.device_path = read_property_bag_string(bag, u"DevicePath");
  // The serial number and the extension units come from the camera's USB descriptors.
  camera.usb_serial_number = usb_serial_number_of_path(camera.device_path);
  win_com::com_ptr<IBaseFilter> filter = bind_filter(moniker);
  if (!filter) return camera;
  camera.xu_count = topology_count_in_graph(filter.get());
  camera.xu_guids = extension_unit_guids(camera.device_path);
  return camera;
}

}  // namespace

QList<camera_device_info_s> list_cameras() {
  QList<camera_device_info_s> cameras;
  win_com::com_apartment apartment;
  for_each_device(CLSID_VideoInputDeviceCategory, [&](IMoniker *moniker, IPropertyBag *bag) {
    camera_device_info_s camera = describe(moniker, bag);
    if (!camera.name.isEmpty()) cameras.append(camera);
    return true;
  });
  return cameras;
}

bool is_supported_camera(const camera_device_info_s &camera) {
  if (camera.device_path.isEmpty()) return false;
  if (camera.name.contains(QStringLiteral("Virtual"), Qt::CaseSensitive)) return false;
  if (show_all.load()) return true;
  return camera.xu_count == -1 || camera.xu_count > 1;
}

QList<camera_device_info_s> list_supported_cameras() {
  QList<camera_device_info_s> supported;
  for (const camera_device_info_s &camera : list_cameras())
    if (is_supported_camera(camera)) supported.append(camera);
  return supported;
}

void set_show_all_cameras(bool value) { show_all.store(value); }
bool show_all_cameras() { return show_all.load(); }

QString camera_backend_name() { return QStringLiteral("DirectShow+UVC"); }
QString microphone_backend_name() { return QStringLiteral("DirectShow"); }

bool has_camera_permission() { return true; }
bool request_camera_permission() { return true; }
bool has_microphone_permission() { return true; }
bool request_microphone_permission() { return true; }
int microphone_permission_status() { return -1; }

}  // namespace platform
