#include "register_resources.h"

#include <QtCore/qglobal.h>

void register_application_resources() { Q_INIT_RESOURCE(resources); }
