/* The exports of inirec.dll: GetIF with the table, and the plug-in class exports. */
#include "inirec_internal.h"

static inirec_if g_inirec_if;

MODULE_GEN_A_EXPORTS("inirec", INIREC_GUID)

COMPAT_EXTERN_C __declspec(dllexport) void *GetIF(const char *guid)
{
    if (guid == NULL || strcmp(guid, INIREC_GUID) != 0)
        return NULL;
    g_inirec_if.Init = Init;
    g_inirec_if.FormatTrans = FormatTrans;
    g_inirec_if.GetSectionCnt = GetSectionCnt;
    g_inirec_if.GetSectionByIndex = GetSectionByIndex;
    g_inirec_if.GetKeyCnt = GetKeyCnt;
    g_inirec_if.GetKeyByIndex = GetKeyByIndex;
    g_inirec_if.GetKeyStr = GetKeyStr;
    g_inirec_if.Exit = Exit;
    g_inirec_if.GetLength = GetLength;
    g_inirec_if.GetData = GetData;
    return &g_inirec_if;
}
