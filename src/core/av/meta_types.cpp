/*
 * Registers the record types with Qt's meta-type system, so that a queued call can find an
 * argument's type by name and copy the argument.
 */
#include "core/av/meta_types.h"

#include "core/av/audio_frame.h"
#include "core/av/capture_config.h"
#include "core/av/video_frame.h"
#include "platform/capture_devices.h"

#include <QMetaType>
#include <QSize>

namespace core::av {

void register_meta_types() {
  // The text has to match the type's spelling in the invocation, namespace included.
  qRegisterMetaType<video_frame_s>("core::av::video_frame_s");
  qRegisterMetaType<audio_frame_s>("core::av::audio_frame_s");
  qRegisterMetaType<cap_config_s>("core::av::cap_config_s");
  qRegisterMetaType<audio_cap_config_s>("core::av::audio_cap_config_s");
  qRegisterMetaType<platform::camera_device_info_s>("platform::camera_device_info_s");
  qRegisterMetaType<platform::audio_device_info_s>("platform::audio_device_info_s");
  qRegisterMetaType<QSize>("QSize");
}

}  // namespace core::av
