// The extension units of every video input device with a device path, for diagnostics: each
// device bound to its capture filter and its descriptor's units matched and probed on it.
#pragma once

#include <QList>
#include <QString>

#include "platform/usb/xu_unit.h"

namespace platform {

struct camera_xu_units_s {
  int index = 0;  // among the video input devices that have a device path
  QString friendly_name;
  QString device_path;
  QList<xu_unit_s> units;
};

// The units of the index-th such device; empty when there is none. When its filter cannot be
// bound, the descriptor's units come back unmatched.
QList<xu_unit_s> xu_units_of_camera_index(int index);

QList<camera_xu_units_s> list_camera_xu_units();

}  // namespace platform
