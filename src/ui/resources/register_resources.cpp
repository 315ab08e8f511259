#include "register_resources.h"

#include <QtCore/qglobal.h>

void register_application_resources() { Q_INIT_RESOURCE(resources); }

namespace {

// A program that links this unit has the bundle from static initialisation on.
[[maybe_unused]] const bool registered_at_start = (register_application_resources(), true);

}  // namespace
