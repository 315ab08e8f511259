// The capture-format questions of platform/capture_devices.h, answered by DirectShow.
#include "platform/capture_devices.h"

#include "platform/windows/devices/dshow_capability_enumerator.h"

namespace platform {

// Empty when the camera offers neither MJPEG nor H.264 at this size and rate.
QString preferred_capture_vcodec(const QString &friendly_name, const QSize &size, int fps) {
  return dshow_capability_enumerator_s::preferred_vcodec(friendly_name, size, fps);
}

// Finds the camera by device path, unlike the other two functions here, which take its friendly
// name.
bool set_capture_format_mjpeg(const QString &device_path, const QSize &size, int fps) {
  return dshow_capability_enumerator_s::set_capture_format_mjpeg(device_path, size, fps);
}

// An empty list means no name, no camera or no MJPEG or H.264 format.
QList<resolution_info_s> list_capture_resolutions(const QString &friendly_name) {
  return dshow_capability_enumerator_s::list_resolutions(friendly_name);
}

}  // namespace platform
