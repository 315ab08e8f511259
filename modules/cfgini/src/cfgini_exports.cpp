/* The exports of cfgini.dll: GetIF with the table, and the plug-in class exports. */
#include "cfgini_internal.h"

// Publishes the module's operations as a table of function pointers under CFGINI_GUID, next to the
// exports the first macro generates. Each slot is bound by name, and C++ wants these names in the
// order in which cfgini_if declares them. An operation missing from the list would leave its slot
// NULL for callers.
MODULE_GEN_A_EXPORTS("cfgini", CFGINI_GUID)

MODULE_INTERFACE_TABLE(CFGINI_GUID, cfgini_if,
                       {.OpenConfig = OpenConfig,
                        .CloseConfig = CloseConfig,
                        .FreeList = FreeList,
                        .GetSectionCount = GetSectionCount,
                        .GetFirstSection = GetFirstSection,
                        .GetNextSection = GetNextSection,
                        .GetSectionKeyCount = GetSectionKeyCount,
                        .GetSectionFirstKey = GetSectionFirstKey,
                        .GetSectionNextKey = GetSectionNextKey,
                        .SetKeyNumber = SetKeyNumber,
                        .SetKeyString = SetKeyString,
                        .GetKeyNumber = GetKeyNumber,
                        .GetKeyString = GetKeyString,
                        .AddSection = AddSection,
                        .DeleteSection = DeleteSection,
                        .DeleteKey = DeleteKey})
