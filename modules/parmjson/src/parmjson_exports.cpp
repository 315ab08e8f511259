/* GetIF of parmjson.dll. */
#include "module_common.h"
#include "parmjson_internal.h"

static parmjson_if g_parmjson_if;

COMPAT_EXTERN_C __declspec(dllexport) void *GetIF(const char *guid)
{
    if (guid == NULL || strcmp(guid, PARMJSON_GUID) != 0)
        return NULL;
    g_parmjson_if.ParamParserToFile = ParamParserToFile;
    g_parmjson_if.ParamParserToBuffer = ParamParserToBuffer;
    g_parmjson_if.GetParamByName = GetParamByName;
    return &g_parmjson_if;
}
