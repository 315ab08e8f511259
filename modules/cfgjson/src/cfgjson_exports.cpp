/* GetIF of cfgjson.dll (cJSON's functions are exported by cjson_exports.cpp). */
#include "cfgjson_internal.h"

static cfgjson_if g_cfgjson_if;

COMPAT_EXTERN_C __declspec(dllexport) void *GetIF(const char *guid)
{
    if (guid == NULL || strcmp(guid, CFGJSON_GUID) != 0)
        return NULL;
    g_cfgjson_if.OpenConfig = OpenConfig;
    g_cfgjson_if.CloseConfig = CloseConfig;
    g_cfgjson_if.GetSectionCount = GetSectionCount;
    g_cfgjson_if.GetSectionKeyCount = GetSectionKeyCount;
    g_cfgjson_if.GetSectionName = GetSectionName;
    g_cfgjson_if.GetKeyNumber = GetKeyNumber;
    g_cfgjson_if.GetKeyString = GetKeyString;
    return &g_cfgjson_if;
}
