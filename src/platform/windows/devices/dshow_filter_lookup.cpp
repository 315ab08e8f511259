// Walking the devices of a DirectShow category, and finding a device's capture filter by its
// device path or by its friendly name.
#include "platform/windows/devices/dshow_device_enumerator.h"
#include "platform/windows/devices/dshow_directshow_extras.h"

namespace platform {

using win_com::com_ptr;

// Walks a category's devices and turns the first match into a capture filter. Both lookups hand a
// matcher to find_filter, which runs it on each property bag through for_each_device and binds the
// device it accepts. A false from the callback ends the walk, so later devices with the same name
// or path are not tried, even when the bind fails. The matcher writes the identity before the
// bind, so a caller can receive a filled identity with an empty filter.
void for_each_device(REFGUID category, const std::function<bool(IMoniker *, IPropertyBag *)> &visit) {
  com_ptr<ICreateDevEnum> devices;
  com_ptr<IEnumMoniker> monikers;
  // The enumerator call is compared with S_OK because an empty category answers S_FALSE, which
  // FAILED would let through, and gives no enumerator.
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              devices.put_void())) ||
      !devices || devices->CreateClassEnumerator(category, monikers.put(), 0) != S_OK || !monikers)
    return;
  com_ptr<IMoniker> moniker;
  while (monikers->Next(1, moniker.put(), nullptr) == S_OK) {
    if (!moniker) continue;
    com_ptr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void())) || !bag) continue;
    if (!visit(moniker.get(), bag.get())) return;
  }
}

com_ptr<IBaseFilter> bind_filter(IMoniker *moniker) {
  com_ptr<IBaseFilter> filter;
  // A failed bind hands over no reference, so the pointer is dropped without a Release.
  if (moniker && FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.put_void())))
    (void)filter.detach();
  return filter;
}

namespace {

// The filter of the first device of a category that matches() accepts; matches() reads what it
// needs from the bag and fills the identity when it accepts.
com_ptr<IBaseFilter> find_filter(REFGUID category, const std::function<bool(IPropertyBag *bag)> &matches) {
  // This apartment ends when the function returns, while the filter lives on; the caller needs its
  // own for as long as it uses the filter.
  win_com::com_apartment apartment;
  com_ptr<IBaseFilter> result;
  for_each_device(category, [&](IMoniker *moniker, IPropertyBag *bag) {
    if (!matches(bag)) return true;
    result = bind_filter(moniker);
    return false;
  });
  return result;
}

}  // namespace

com_ptr<IBaseFilter> find_capture_filter_by_path(REFGUID category, const QString &device_path,
                                                 device_identity_s *identity) {
  if (device_path.isEmpty()) return {};
  const QString wanted = device_path.trimmed();
  return find_filter(category, [&](IPropertyBag *bag) {
    QString path = read_property_bag_string(bag, u"DevicePath");
    // A wanted path of blanks alone passes the first check but trims to nothing; it must not match
    // a device whose path is also blank.
    if (path.isEmpty() || wanted.isEmpty()) return false;
    if (path.trimmed().compare(wanted, Qt::CaseInsensitive) != 0) return false;
    if (identity) {
      identity->device_path = path;
      identity->friendly_name = read_property_bag_string(bag, u"FriendlyName");
    }
    return true;
  });
}

com_ptr<IBaseFilter> find_capture_filter_by_name(REFGUID category, const QString &friendly_name,
                                                 device_identity_s *identity) {
  if (friendly_name.isEmpty()) return {};
  return find_filter(category, [&](IPropertyBag *bag) {
    QString name = read_property_bag_string(bag, u"FriendlyName");
    if (name != friendly_name) return false;
    // For other categories the filter is still returned, but the caller's identity stays as it
    // was.
    if (identity && IsEqualGUID(category, CLSID_VideoInputDeviceCategory)) {
      identity->device_path = read_property_bag_string(bag, u"DevicePath");
      identity->friendly_name = name;
    }
    return true;
  });
}

}  // namespace platform
