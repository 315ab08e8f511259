/* File helpers: length, existence and the running program's folder. */
#include "common_internal.h"

#include <stdio.h>

module_file_length GetFileLength(const char *path) {
    FILE *file;
    long long start;
    long long end;

    if (path == NULL || path[0] == '\0') {
        LogPrint("ERR:%s %d", "GetFileLength", __LINE__);
        return 0;
    }
    if (IsFileExist(path) != 0) {
        LogPrint("Err: %s %d file not exist %s", "GetFileLength", __LINE__, path);
        return 0;
    }
    file = fopen(path, "rb");
    if (file == NULL) {
        LogPrint("ERR:%s %d %s", "GetFileLength", __LINE__, path);
        return 0;
    }
    start = ftello(file);
    if (start < 0 || fseeko(file, 0, SEEK_END) != 0) {
        fclose(file);
        LogPrint("ERR:%s %d %s", "GetFileLength", __LINE__, path);
        return 0;
    }
    end = ftello(file);
    fclose(file);
    /* This generation's 32-bit length cannot tell a larger file's size. */
    if (end < start || (sizeof(module_file_length) == 4 && end - start > 0xFFFFFFFFll)) {
        LogPrint("ERR:%s %d %s", "GetFileLength", __LINE__, path);
        return 0;
    }
    return (module_file_length)(end - start);
}

int IsFileExist(const char *path) {
    FILE *file;

    if (path == NULL) return __LINE__;
    file = fopen(path, "r");
    if (file == NULL) return __LINE__;
    fclose(file);
    return 0;
}

int GetModuleDir(char *dir) {
    char path[MAX_PATH];
    DWORD length;
    char *last;

    if (dir == NULL) return __LINE__;
    path[0] = '\0';
    length = GetModuleFileNameA(NULL, path, sizeof(path));
    if (length == 0 || length >= sizeof(path)) return __LINE__;
    if (path[0] == '\0') return __LINE__;
    last = strrchr(path, '\\');
    if (last != NULL) *last = '\0';
    memcpy(dir, path, strlen(path) + 1);
    return 0;
}

int ProgramFilePath(const char *name, char path[MAX_PATH]) {
    char dir[MAX_PATH];
    int length;

    if (name == NULL || path == NULL) return __LINE__;
    if (name[0] != '\0' && name[1] == ':') {
        length = snprintf(path, MAX_PATH, "%s", name);
    } else {
        if (GetModuleDir(dir) != 0) return __LINE__;
        length = snprintf(path, MAX_PATH, "%s\\%s", dir, name);
    }
    if (length < 0 || length >= MAX_PATH) {
        path[0] = '\0';
        return __LINE__;
    }
    return 0;
}
