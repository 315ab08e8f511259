#include "register_translations.h"

#include <QtCore/qglobal.h>

void register_translation_resources() { Q_INIT_RESOURCE(i18n); }

namespace {

// A program that links this unit has the bundle from static initialisation on.
[[maybe_unused]] const bool registered_at_start = (register_translation_resources(), true);

}  // namespace
