// Cameras and microphones as DirectShow lists them, described in plain records that travel by
// value (also through queued signals), the rule that decides which cameras the application
// offers, and the small DirectShow helpers that the camera control layer and the capture-format
// code share: the walk over a category's devices, property-bag strings and capture-filter
// lookups. Callers hold a COM apartment (win_com::com_apartment) around the walk.
// Nothing here logs; failures give empty lists, empty fields, false or a null filter.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <dshow.h>

#include <functional>

#include "com_guards.h"
#include "platform/capture_devices.h"

namespace platform {

struct device_identity_s {
  QString device_path;
  QString friendly_name;
};

QList<camera_device_info_s> list_cameras();
QList<camera_device_info_s> list_supported_cameras();
bool is_supported_camera(const camera_device_info_s &camera);
void set_show_all_cameras(bool show_all);
bool show_all_cameras();
QList<audio_device_info_s> list_microphones();

QString camera_backend_name();
QString microphone_backend_name();
bool has_camera_permission();
bool request_camera_permission();
bool has_microphone_permission();
bool request_microphone_permission();
int microphone_permission_status();

// Calls visit(moniker, bag) for each device of a category whose property bag can be read, in
// the enumerator's order, until it returns false.
void for_each_device(REFGUID category, const std::function<bool(IMoniker *, IPropertyBag *)> &visit);
// The device's filter; empty when it cannot be bound.
win_com::com_ptr<IBaseFilter> bind_filter(IMoniker *moniker);

// The named property as text when it is a BSTR; empty otherwise (also for a null bag).
QString read_property_bag_string(IPropertyBag *bag, const WCHAR *name);

// The capture filter of the device with this path (trimmed, any letter case) or this exact
// friendly name in a device category; empty when there is none.
win_com::com_ptr<IBaseFilter> find_capture_filter_by_path(REFGUID category, const QString &device_path,
                                                          device_identity_s *identity);
win_com::com_ptr<IBaseFilter> find_capture_filter_by_name(REFGUID category, const QString &friendly_name,
                                                          device_identity_s *identity);

// The number of topology connections of a capture filter that start at a node (see
// dshow_topology_count.cpp); 0 without kernel-streaming topology.
int topology_count_of_filter(IBaseFilter *filter);

}  // namespace platform
