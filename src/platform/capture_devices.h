// Cameras and microphones as the core sees them: the records that describe them (passed by value,
// also through queued signals), the lists of the devices present, the rule for cameras the
// application offers, permissions, and the capture-format questions the capture asks before it
// opens a camera. The platform implements them; nothing here logs.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QSize>
#include <QString>

namespace platform {

struct camera_device_info_s {
  QString name;                // "FriendlyName", as reported
  QString device_path;         // "DevicePath", the device interface path
  QString usb_serial_number;   // from the USB device descriptor; empty when unknown
  int xu_count = 0;            // topology count of the capture filter; 0 without a filter
  QList<QByteArray> xu_guids;  // 16 bytes per extension unit, GUID memory layout
};

struct audio_device_info_s {
  QString name;             // "FriendlyName"
  QString device_path;      // "DevicePath", or the name when the device has none
  int wave_in_id = -1;      // "WaveInId" when reported as a 32-bit integer
  bool is_default = false;  // never set by the enumeration
};

// One offered capture size with its frame rates.
struct resolution_info_s {
  QSize size;
  QList<int> frame_rates;  // ascending, without duplicates
};

QList<camera_device_info_s> list_supported_cameras();
bool is_supported_camera(const camera_device_info_s &camera);
QList<audio_device_info_s> list_microphones();

bool has_camera_permission();
bool request_camera_permission();
bool has_microphone_permission();
bool request_microphone_permission();

// The compressed format to ask the capture input for at this size and rate: "mjpeg", "h264" or
// empty (no preference).
QString preferred_capture_vcodec(const QString &friendly_name, const QSize &size, int fps);
// Sets the camera's capture pin to MJPEG at this size and rate; true when it was set.
bool set_capture_format_mjpeg(const QString &device_path, const QSize &size, int fps);
// The sizes the camera offers, each with its frame rates.
QList<resolution_info_s> list_capture_resolutions(const QString &friendly_name);

}  // namespace platform

Q_DECLARE_METATYPE(platform::camera_device_info_s)
Q_DECLARE_METATYPE(platform::audio_device_info_s)
