/* The module's only export: its interface table. */
#include "unpack.h"

#include <module_common.h>

MODULE_GET_IF(PKGREAD_GUID, unpack_interface)
