// The supported camera models and their recognition from a device path. The model's key text
// (its enumerator name) names the product picture, the connection picture and the per-model
// settings group, so the enumeration is a meta-enumeration of the namespace.
#pragma once

#include <QObject>
#include <QString>

namespace hal {
Q_NAMESPACE

enum class device_model_e : int {
  C614 = 0,
  B717 = 1,
  D473 = 2,
  UNKNOWN = 3,
};
Q_ENUM_NS(device_model_e)

// The model named by the first "VID_xxxx&PID_xxxx" in the text (any case), or by a text
// "0xVVVVPPPP" (vendor id in the high 16 bits); UNKNOWN for anything else.
device_model_e device_model_of(const QString &text);

// The model's enumerator name ("C614", "B717", "D473", "UNKNOWN"); values without an
// enumerator read as "UNKNOWN", which is what they mean.
QString device_model_key(device_model_e model);

}  // namespace hal
