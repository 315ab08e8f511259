/* GetIF of parmjson.dll. */
#include "module_common.h"
#include "parmjson_internal.h"

// Fills the three slots by name with ParamParserToFile, ParamParserToBuffer and GetParamByName,
// published under PARMJSON_GUID.
MODULE_INTERFACE_TABLE(PARMJSON_GUID, parmjson_if,
                       {.ParamParserToFile = ParamParserToFile,
                        .ParamParserToBuffer = ParamParserToBuffer,
                        .GetParamByName = GetParamByName})
