/* GetIF of cfgjson.dll (cJSON's functions are exported by cjson_exports.cpp). */
#include "cfgjson_internal.h"

// Binds the operations to the slots of cfgjson_if under CFGJSON_GUID; the names must keep the
// order of the struct, whose layout callers are compiled against.
MODULE_INTERFACE_TABLE(CFGJSON_GUID, cfgjson_if,
                       {.OpenConfig = OpenConfig,
                        .CloseConfig = CloseConfig,
                        .GetSectionCount = GetSectionCount,
                        .GetSectionKeyCount = GetSectionKeyCount,
                        .GetSectionName = GetSectionName,
                        .GetKeyNumber = GetKeyNumber,
                        .GetKeyString = GetKeyString})
