// The eight modules that every stage loads for itself, and their lookup by identifier.
#include "burn_modules.h"

// Loads a fixed set of plugin DLLs into a center supplied by the caller, finds their interface
// tables by identifier and unloads them again. The center is the only shared state, so
// burn_modules_load must run before find_interface can return anything. Tables obtained from it
// should not be used after burn_modules_unload.
const interface_row burn_module_table[BURN_MODULE_COUNT] = {
    {"9871D28A-6DE2-4475-A62D-08C8D739FA31", "cfgjson.dll"}, {"734F2465-43F7-46ac-80EB-CD9E7038E15C", "strpool.dll"},
    {"3371A6F5-DA4C-4a2b-9975-F6A0EA076897", "pkgread.dll"}, {"14C80B38-8BE6-4197-9050-355B405C44E3", "crcsum.dll"},
    {"D0CD4590-9D5D-40e0-BA2C-C7D040F30201", "imbrgen.dll"}, {"B77F2DAE-6644-4B93-953F-54FC3C2F8D3A", "rotcodec.dll"},
    {"8FECCC50-00CA-4ccb-B6D8-C59D68CFE948", "mbrgen.dll"},  {"96CF5442-3931-4894-9F5E-4DF8E87D116C", "parmjson.dll"},
};

int burn_modules_load(interface_center *center) {
    if (center == NULL) return __LINE__;
    // Wipes all entries, so a center that still holds modules must be unloaded first or its
    // references to them are lost.
    memset(center, 0, sizeof *center);
    int ret = init_interfacecenter(center, burn_module_table, BURN_MODULE_COUNT);
    if (ret != 0) {
        LogPrint("Err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

int burn_modules_unload(interface_center *center) {
    if (center == NULL) return __LINE__;
    for (DWORD i = 0; i < center->count && i < INTERFACE_CENTER_CAPACITY; ++i) {
        interface_entry *entry = &center->entry[i];
        if (entry->plug == NULL) continue;  // its load failed
        int ret = unload_plugin(entry);
        if (ret != 0) {
            LogPrint("Err: %s %d ret %d del plug failed %s\n", __func__, __LINE__, ret, entry->dll);
            return __LINE__;
        }
        // Clearing the entry makes its plug NULL. If a later row fails, a repeated call skips the
        // finished rows and resumes at the failing one.
        memset(entry, 0, sizeof *entry);
    }
    return 0;
}

void *find_interface(interface_center *center, const char *identifier) {
    if (center == NULL || identifier == NULL) return NULL;
    for (DWORD i = 0; i < center->count && i < INTERFACE_CENTER_CAPACITY; ++i) {
        interface_entry *entry = &center->entry[i];
        // The comparison is case-sensitive, and the table mixes upper and lower case. The first
        // match decides: if its module did not load, the result is NULL without a further search.
        if (strcmp(entry->guid, identifier) == 0) return entry->plug != NULL ? entry->ops : NULL;
    }
    return NULL;
}
