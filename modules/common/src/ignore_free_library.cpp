/* Removes the compatibility-layer value that makes Windows ignore this program's unloading of
   the burn engine library: a value under HKEY_CURRENT_USER named with the program's full path
   and holding "$ IgnoreFreeLibrary<dorvat.dll>". While it is there a newly extracted engine
   would not replace the one still mapped. */
#include "common_internal.h"
#include "if_center.h"

#define IGNORE_FREE_LIBRARY_DATA "$ IgnoreFreeLibrary<dorvat.dll>"
/* KEY_READ | KEY_WRITE: the value is deleted through the same handle. */
#define IGNORE_FREE_LIBRARY_ACCESS 0x2001F

/* Looks at the values of one open key; 0 when the value was found and deleted. */
static int DeleteFromValues(HKEY key, DWORD values, const char *exe_path, int *found) {
    for (DWORD i = 0; i < values; i++) {
        char name[MAX_PATH] = {0};
        char data[MAX_PATH + 1] = {0};
        DWORD name_len = sizeof(name);
        DWORD data_len = MAX_PATH;
        DWORD type = 0;

        if (RegEnumValueA(key, i, name, &name_len, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) continue;
        if (StrStr(name, exe_path) == NULL) continue;
        if (RegQueryValueExA(key, name, NULL, &type, (LPBYTE)data, &data_len) != ERROR_SUCCESS) continue;
        if (strcmp(data, IGNORE_FREE_LIBRARY_DATA) != 0) continue;
        LogPrint("exe_path = %s\n", exe_path);
        LogPrint("相等的键值是：%s\n", name);
        if (RegDeleteValueA(key, name) != ERROR_SUCCESS) {
            LogPrint("Err: %s %d\n", "DeleteIgnoreFreeLibrary", __LINE__);
            return __LINE__;
        }
        *found = 1;
        LogPrint("delect IgnoreFreeLibrary<dorvat.dll>\n");
        return 0;
    }
    return __LINE__;
}

int DeleteIgnoreFreeLibrary(HKEY root, const char *subkey, int *found) {
    char exe_path[MAX_PATH] = {0};
    HKEY key = NULL;
    DWORD subkeys = 0;
    DWORD values = 0;
    int ret;

    if (subkey == NULL || found == NULL) {
        LogPrint("Err: %s %d\n", "DeleteIgnoreFreeLibrary", __LINE__);
        return __LINE__;
    }
    if (GetModuleFileNameA(NULL, exe_path, sizeof(exe_path)) == 0 || exe_path[0] == '\0') {
        LogPrint("Err: %s %d\n", "DeleteIgnoreFreeLibrary", __LINE__);
        return __LINE__;
    }
    if (RegOpenKeyExA(root, subkey, 0, IGNORE_FREE_LIBRARY_ACCESS, &key) != ERROR_SUCCESS) return __LINE__;
    if (RegQueryInfoKeyA(key, NULL, NULL, NULL, &subkeys, NULL, NULL, &values, NULL, NULL, NULL, NULL) !=
        ERROR_SUCCESS) {
        RegCloseKey(key);
        return __LINE__;
    }
    ret = DeleteFromValues(key, values, exe_path, found);
    if (ret != 0) {
        /* Depth first; the first subtree that deleted the value ends the walk. */
        ret = __LINE__;
        for (DWORD i = 0; i < subkeys; i++) {
            char name[MAX_PATH] = {0};
            DWORD name_len = sizeof(name);

            if (RegEnumKeyExA(key, i, name, &name_len, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) continue;
            ret = DeleteIgnoreFreeLibrary(key, name, found);
            if (ret == 0) break;
        }
    }
    RegCloseKey(key);
    return ret;
}

int CheckIgnoreFreeLibrary(void) {
    int found = 0;

    DeleteIgnoreFreeLibrary(HKEY_CURRENT_USER, "", &found);
    if (found)
        LogPrint("find_flag = %d\n", found);
    else
        LogPrint("This value is Not found in registry.\n");
    return found;
}
