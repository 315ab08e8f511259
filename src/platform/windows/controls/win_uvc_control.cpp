/*
 * Opens a camera's capture filter by device path or friendly name and reads, sets and resets its
 * standard controls. The object holds the filter between open and close; the control interface is
 * fetched anew for each operation through the table entry of the code. A query runs in two steps
 * that share one info record: query_range marks it supported and fills the limits, and query_value
 * needs that mark before it reads the current value.
 */
#include "platform/windows/controls/win_uvc_control.h"

#include "platform/windows/controls/uvc_control_table.h"
#include "platform/windows/devices/dshow_device_enumerator.h"
#include "platform/windows/controls/win_uvc_control_interfaces.h"

namespace win_dshow {

namespace {

// DirectShow's capability and mode flags of both control interfaces.
constexpr LONG flag_auto = 1;
// Separate bits: a capability value of 3 offers both modes, while a set call passes exactly one of
// them.
constexpr LONG flag_manual = 2;

}  // namespace

win_uvc_control::win_uvc_control() = default;

win_uvc_control::~win_uvc_control() { close(); }

bool win_uvc_control::open(const QString &path_or_name) {
  // Lets go of the earlier camera first, so after a failed open the object is closed and does not
  // still hold the old one.
  close();
  if (path_or_name.isEmpty()) return false;
  platform::device_identity_s found;
  filter_ = platform::find_capture_filter_by_path(CLSID_VideoInputDeviceCategory, path_or_name, &found);
  if (filter_) {
    // What the enumeration reports is preferred; the caller's text stands in only where the device
    // gave nothing.
    device_path_ = found.device_path.isEmpty() ? path_or_name : found.device_path;
    friendly_name_ = found.friendly_name.isEmpty() ? path_or_name : found.friendly_name;
    return true;
  }
  // Cleared so that nothing from the path search can end up in the identity found by name.
  found = {};
  filter_ = platform::find_capture_filter_by_name(CLSID_VideoInputDeviceCategory, path_or_name, &found);
  if (!filter_) return false;
  friendly_name_ = path_or_name;
  device_path_ = found.device_path;
  return true;
}

// Unlike open, this takes path and name apart, so each is searched only as what it is. The name
// serves as fallback when the path is empty or no longer found, and with several cameras of one
// name it cannot tell them apart.
bool win_uvc_control::open_by_path_or_name(const QString &friendly_name, const QString &device_path) {
  close();
  platform::device_identity_s found;
  if (!device_path.isEmpty()) {
    filter_ = platform::find_capture_filter_by_path(CLSID_VideoInputDeviceCategory, device_path, &found);
    if (filter_) {
      device_path_ = found.device_path.isEmpty() ? device_path : found.device_path;
      friendly_name_ = found.friendly_name.isEmpty() ? friendly_name : found.friendly_name;
      return true;
    }
  }
  if (friendly_name.isEmpty()) return false;
  found = {};
  filter_ = platform::find_capture_filter_by_name(CLSID_VideoInputDeviceCategory, friendly_name, &found);
  if (!filter_) return false;
  friendly_name_ = friendly_name;
  device_path_ = found.device_path;
  return true;
}

void win_uvc_control::close() {
  filter_.reset();
  device_path_.clear();
  friendly_name_.clear();
}

bool win_uvc_control::is_open() const { return static_cast<bool>(filter_); }
QString win_uvc_control::device_path() const { return device_path_; }
QString win_uvc_control::friendly_name() const { return friendly_name_; }
// Borrowed: the filter still belongs to this object, and a later close or open gives it up. A
// caller that needs it longer must take its own reference.
IBaseFilter *win_uvc_control::native_filter() const { return filter_.get(); }

bool win_uvc_control::query_range(hal::uvc_control_info_s &info) const {
  const uvc_control_entry_s *entry = find_uvc_control(info.code);
  if (!entry) return false;
  uvc_control_interface control(filter_.get(), *entry);
  if (!control) return false;
  LONG min = 0, max = 0, step = 0, def = 0, caps = 0;
  // A failed query leaves the record as it was, and its earlier supported mark decides the result.
  // A fresh record therefore gives false, while one filled before gives true and keeps its old
  // limits.
  if (FAILED(control.get_range(&min, &max, &step, &def, &caps))) return info.supported;
  info.supported = true;
  info.min = min;
  info.max = max;
  info.step = step;
  info.default_value = def;
  info.auto_capable = (caps & flag_auto) != 0;
  info.manual_capable = (caps & flag_manual) != 0;
  return true;
}

bool win_uvc_control::query_value(hal::uvc_control_info_s &info) const {
  // Callers without a filled record must run query_range first, as get_value does.
  if (!info.supported) return false;
  const uvc_control_entry_s *entry = find_uvc_control(info.code);
  if (!entry) return false;
  uvc_control_interface control(filter_.get(), *entry);
  if (!control) return false;
  LONG value = 0, flags = 0;
  if (FAILED(control.get(&value, &flags))) return false;
  info.current = value;
  info.auto_on = (flags & flag_auto) != 0;
  return true;
}

QList<hal::uvc_control_info_s> win_uvc_control::list_controls() {
  QList<hal::uvc_control_info_s> controls;
  if (!filter_) return controls;
  for (const uvc_control_entry_s &entry : uvc_control_table) {
    if (!entry.display_name) continue;
    hal::uvc_control_info_s info;
    info.code = entry.code;
    info.name = QString::fromUtf8(entry.display_name);
    if (!query_range(info)) continue;
    // The result is ignored on purpose of listing: a control whose value cannot be read still
    // appears, with its range and an untouched current value.
    query_value(info);
    controls.append(info);
  }
  return controls;
}

bool win_uvc_control::set_value(hal::uvc_control_code_e code, int value, bool automatic) {
  const uvc_control_entry_s *entry = find_uvc_control(code);
  if (!entry || !filter_) return false;
  hal::uvc_control_info_s info;
  info.code = code;
  // A fresh record makes this a test of whether the device answers for the control now. The limits
  // are not applied to the value, which is passed on as given.
  if (!query_range(info)) return false;
  uvc_control_interface control(filter_.get(), *entry);
  if (!control) return false;
  return SUCCEEDED(control.set(value, automatic ? flag_auto : flag_manual));
}

std::optional<int> win_uvc_control::get_value(hal::uvc_control_code_e code) {
  if (!find_uvc_control(code)) return std::nullopt;
  hal::uvc_control_info_s info;
  info.code = code;
  if (!query_range(info) || !query_value(info)) return std::nullopt;
  return info.current;
}

bool win_uvc_control::query_control(hal::uvc_control_info_s &info) {
  if (!find_uvc_control(info.code)) return false;
  // Works on the caller's record, so one that never went through a range query is refused even for
  // a known code.
  return query_value(info);
}

bool win_uvc_control::restore_default(const hal::uvc_control_info_s &info) {
  // A control that can run automatically goes back to automatic mode, with the default value sent
  // along; the others are set to it in manual mode.
  return set_value(info.code, info.default_value, info.auto_capable);
}

bool win_uvc_control::reset_to_defaults() {
  // One failure does not stop the loop; the remaining controls are still reset and the result
  // turns false. Only listed controls are covered, so those without a display name, such as power
  // line frequency, keep their setting.
  bool all = true;
  for (const hal::uvc_control_info_s &info : list_controls()) {
    if (!info.supported) continue;
    if (!set_value(info.code, info.default_value, info.auto_capable)) all = false;
  }
  return all;
}

}  // namespace win_dshow
