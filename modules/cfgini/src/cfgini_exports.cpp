/* The exports of cfgini.dll: GetIF with the table, and the plug-in class exports. */
#include "cfgini_internal.h"

static cfgini_if g_cfgini_if;

MODULE_GEN_A_EXPORTS("cfgini", CFGINI_GUID)

COMPAT_EXTERN_C __declspec(dllexport) void *GetIF(const char *guid)
{
    if (guid == NULL || strcmp(guid, CFGINI_GUID) != 0)
        return NULL;
    g_cfgini_if.OpenConfig = OpenConfig;
    g_cfgini_if.CloseConfig = CloseConfig;
    g_cfgini_if.FreeList = FreeList;
    g_cfgini_if.GetSectionCount = GetSectionCount;
    g_cfgini_if.GetFirstSection = GetFirstSection;
    g_cfgini_if.GetNextSection = GetNextSection;
    g_cfgini_if.GetSectionKeyCount = GetSectionKeyCount;
    g_cfgini_if.GetSectionFirstKey = GetSectionFirstKey;
    g_cfgini_if.GetSectionNextKey = GetSectionNextKey;
    g_cfgini_if.SetKeyNumber = SetKeyNumber;
    g_cfgini_if.SetKeyString = SetKeyString;
    g_cfgini_if.GetKeyNumber = GetKeyNumber;
    g_cfgini_if.GetKeyString = GetKeyString;
    g_cfgini_if.AddSection = AddSection;
    g_cfgini_if.DeleteSection = DeleteSection;
    g_cfgini_if.DeleteKey = DeleteKey;
    return &g_cfgini_if;
}
