/* The exports of parmini.dll: GetIF with the table, and the plug-in class exports. */
#include "module_common.h"
#include "parmini_internal.h"

MODULE_GEN_A_EXPORTS("parmini", PARMINI_GUID)

MODULE_INTERFACE_TABLE(PARMINI_GUID, parmini_if,
                       {.ParamParserToFile = ParamParserToFile,
                        .ParamParserToBuffer = ParamParserToBuffer,
                        .GetParamByName = GetParamByName})
