// The effects layer logs through its own Qt category, not through the application log.
#pragma once

#include <QLoggingCategory>

namespace core::beauty {

Q_DECLARE_LOGGING_CATEGORY(gpupixel_log)

}  // namespace core::beauty
