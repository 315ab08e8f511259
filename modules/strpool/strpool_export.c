/* The module's exports: its interface table and the plug-in class generation's four queries. */
#include "string_table.h"

#include <module_common.h>

MODULE_GET_IF(STRPOOL_GUID, strtab_interface)

MODULE_GEN_A_EXPORTS("strpool", STRPOOL_GUID)
