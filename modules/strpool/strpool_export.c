/* The module's exports: its interface table and the plug-in class generation's four queries. */
#include "string_table.h"

#include <module_common.h>

static strpool_if g_strpool_if;

COMPAT_EXTERN_C __declspec(dllexport) void *GetIF(const char *guid)
{
    if (guid == NULL || strcmp(guid, STRPOOL_GUID) != 0)
        return NULL;
    strtab_fill_if(&g_strpool_if);
    return &g_strpool_if;
}

MODULE_GEN_A_EXPORTS("strpool", STRPOOL_GUID)
