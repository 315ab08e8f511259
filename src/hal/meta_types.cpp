#include "hal/meta_types.h"

#include <QList>
#include <QMetaType>

#include "hal/control_codes.h"
#include "hal/device_model.h"
#include "hal/xu_types.h"

namespace hal {

void register_meta_types() {
  qRegisterMetaType<uvc_control_code_e>("hal::uvc_control_code_e");
  qRegisterMetaType<uvc_control_info_s>("hal::uvc_control_info_s");
  qRegisterMetaType<QList<uvc_control_info_s>>("QList<hal::uvc_control_info_s>");
  qRegisterMetaType<xu_feature_id_e>("hal::xu_feature_id_e");
  qRegisterMetaType<follow_mode_e>("hal::follow_mode_e");
  qRegisterMetaType<portrait_screen_mode_e>("hal::portrait_screen_mode_e");
  qRegisterMetaType<client_settings_status_s>("hal::client_settings_status_s");
  qRegisterMetaType<xu_capabilities_s>("hal::xu_capabilities_s");
  qRegisterMetaType<device_model_e>("hal::device_model_e");
}

}  // namespace hal
