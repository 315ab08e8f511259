/*
 * Defines the logging category that Qt's filter rules address by name.
 */
#include "core/effects/effects_log.h"

namespace core::beauty {

Q_LOGGING_CATEGORY(gpupixel_log, "vistorcam.gpupixel")

}  // namespace core::beauty
