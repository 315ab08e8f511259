// A camera's standard UVC controls (brightness, white balance, pan, tilt, zoom, ...). The
// platform layer implements it; the device session owns one per connected camera.
//
// Every call belongs to the device worker thread: the back-end's COM objects live in that
// thread's apartment, and the worker may destroy the control at any disconnect. Other threads
// never call in, not even to list the controls; they receive value copies from the worker
// (QList<uvc_control_info_s> is a registered meta type, see hal/meta_types.h).
#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "hal/control_codes.h"

struct IBaseFilter;

namespace hal {

class uvc_control_i {
 public:
  virtual ~uvc_control_i() = default;

  // Opens the camera with this device path, or else with this friendly name; closes first.
  virtual bool open(const QString &path_or_name) = 0;
  // Opens by device path, falling back to the friendly name; closes first.
  virtual bool open_by_path_or_name(const QString &friendly_name, const QString &device_path) {
    (void)device_path;
    return open(friendly_name);
  }
  virtual void close() = 0;
  virtual bool is_open() const = 0;
  virtual QString device_path() const = 0;
  virtual QString friendly_name() const = 0;

  // The named controls that the camera supports, read from the device now.
  virtual QList<uvc_control_info_s> list_controls() = 0;
  // Sends the value unchanged (no clamping to the range); automatic selects auto mode.
  virtual bool set_value(uvc_control_code_e code, int value, bool automatic) = 0;
  virtual std::optional<int> get_value(uvc_control_code_e code) = 0;
  // Re-reads the current value of a record that the range query marked supported.
  virtual bool query_control(uvc_control_info_s &info) = 0;
  virtual bool restore_default(const uvc_control_info_s &info) = 0;
  virtual bool reset_to_defaults() = 0;

  // The capture filter behind the controls, for the extension-unit client factory; no
  // reference is added for the caller. Null for back-ends without one.
  virtual IBaseFilter *native_filter() const { return nullptr; }
};

}  // namespace hal
