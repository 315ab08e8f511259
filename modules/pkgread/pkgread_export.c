/* The module's only export: its interface table. */
#include "unpack.h"

#include <module_common.h>

static pkgread_if g_pkgread_if;

COMPAT_EXTERN_C __declspec(dllexport) void *GetIF(const char *guid)
{
    if (guid == NULL || strcmp(guid, PKGREAD_GUID) != 0)
        return NULL;
    unpack_fill_if(&g_pkgread_if);
    return &g_pkgread_if;
}
