// What a device session is told about its camera.
#pragma once

#include <QString>

#include "hal/device_model.h"

namespace hal {

struct device_description_s {
  QString device_path;    // DevicePath
  QString friendly_name;  // FriendlyName
  QString spare_text_1;   // not used by the control layer; the worker leaves it empty
  QString spare_text_2;   // not used by the control layer; the worker leaves it empty
  QString open_path;      // the controls are opened by it and the model is read from it
  device_model_e model = device_model_e::UNKNOWN;
  int spare_flag = 1;  // not used by the control layer; the worker sets it to 0

  // Sets `model` to the model found in `open_path` and returns it.
  device_model_e resolve_model() {
    model = device_model_of(open_path);
    return model;
  }
};

}  // namespace hal
