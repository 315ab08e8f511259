// What the device manager asks the capture for: the picture format and the sound source.
#pragma once

#include <QMetaType>
#include <QSize>
#include <QString>

namespace core::av {

struct cap_config_s {
  QSize resolution{-1, -1};  // a negative side: no size requested, the device chooses
  int frame_rate = 30;       // 0 or less: no rate requested
  bool hardware_acceleration = true;
};

struct audio_cap_config_s {
  bool enabled = false;
  QString device_path;
  QString device_name;      // preferred over device_path when not empty
  int sample_rate = 48000;  // 0 or less means 48000
  int channels = 1;         // 0 or less means 1
};

}  // namespace core::av

Q_DECLARE_METATYPE(core::av::cap_config_s)
Q_DECLARE_METATYPE(core::av::audio_cap_config_s)
