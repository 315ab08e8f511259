/* The exports of parmini.dll: GetIF with the table, and the plug-in class exports. */
#include "module_common.h"
#include "parmini_internal.h"

static parmini_if g_parmini_if;

MODULE_GEN_A_EXPORTS("parmini", PARMINI_GUID)

COMPAT_EXTERN_C __declspec(dllexport) void *GetIF(const char *guid)
{
    if (guid == NULL || strcmp(guid, PARMINI_GUID) != 0)
        return NULL;
    g_parmini_if.ParamParserToFile = ParamParserToFile;
    g_parmini_if.ParamParserToBuffer = ParamParserToBuffer;
    g_parmini_if.GetParamByName = GetParamByName;
    return &g_parmini_if;
}
