// Cameras and microphones as DirectShow lists them, described in plain records that travel by
// value (also through queued signals), the rule that decides which cameras the application
// offers, and the small DirectShow helpers that the camera control layer and the capture-format
// code share: a per-thread COM counter, property-bag strings and capture-filter lookups.
// Nothing here logs; failures give empty lists, empty fields, false or a null filter.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <dshow.h>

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

// Per-thread COM initialisation, nested: the first enter initialises an apartment-threaded
// COM, the matching last leave uninitialises it (only when the enter did initialise it).
int com_init_scope_enter();
void com_init_scope_leave();

// The named property as text when it is a BSTR; empty otherwise (also for a null bag).
QString read_property_bag_string(IPropertyBag *bag, const WCHAR *name);

// The capture filter of the device with this path (trimmed, any letter case) or this exact
// friendly name in a device category; one reference for the caller, or null.
IBaseFilter *find_capture_filter_by_path(REFGUID category, const QString &device_path, device_identity_s *identity);
IBaseFilter *find_capture_filter_by_name(REFGUID category, const QString &friendly_name, device_identity_s *identity);

// The number of topology connections of a capture filter that start at a node (see
// dshow_topology_count.cpp); 0 without kernel-streaming topology.
int topology_count_of_filter(IBaseFilter *filter);

}  // namespace platform

