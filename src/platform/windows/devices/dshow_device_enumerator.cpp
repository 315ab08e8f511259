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
  IGraphBuilder *graph = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void **>(&graph))) ||
      !graph)
    return count;
  if (SUCCEEDED(graph->AddFilter(filter, u"UvcEnumProbe"))) {
    int again = topology_count_of_filter(filter);
    if (again > count) count = again;
    graph->RemoveFilter(filter);
  }
  graph->Release();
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

camera_device_info_s describe(IMoniker *moniker) {
  camera_device_info_s camera;
  IPropertyBag *bag = nullptr;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(&bag))) || !bag)
    return camera;
  camera.name = read_property_bag_string(bag, u"FriendlyName");
  camera.device_path = read_property_bag_string(bag, u"DevicePath");
  bag->Release();
  // The serial number and the extension units come from the camera's USB descriptors.
  camera.usb_serial_number = usb_serial_number_of_path(camera.device_path);
  IBaseFilter *filter = nullptr;
  if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&filter))) || !filter)
    return camera;
  camera.xu_count = topology_count_in_graph(filter);
  camera.xu_guids = extension_unit_guids(camera.device_path);
  filter->Release();
  return camera;
}

}  // namespace

QList<camera_device_info_s> list_cameras() {
  QList<camera_device_info_s> cameras;
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ICreateDevEnum *devices = nullptr;
  IEnumMoniker *monikers = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                 reinterpret_cast<void **>(&devices))) &&
      devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) == S_OK && monikers) {
    IMoniker *moniker = nullptr;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
      if (!moniker) continue;
      camera_device_info_s camera = describe(moniker);
      if (!camera.name.isEmpty()) cameras.append(camera);
      moniker->Release();
      moniker = nullptr;
    }
  }
  if (monikers) monikers->Release();
  if (devices) devices->Release();
  if (init == S_OK || init == S_FALSE) CoUninitialize();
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
