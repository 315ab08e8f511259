/* One instance per session: the first process to create the named mutex runs; the others learn
   that it exists and stop. */
#include "unirun_if.h"

#include <module_common.h>

#include <string.h>

static HANDLE Only_init(const char *name, const char *id) {
    HANDLE guard;

    if (id == NULL || strlen(id) > UNIRUN_MAX_ID) {
        LogPrint("Err: %s %d", "Only_init", __LINE__);
        return NULL;
    }
    guard = CreateMutexA(NULL, FALSE, id);
    if (guard != NULL && GetLastError() == ERROR_ALREADY_EXISTS) {
        LogPrint("%s is already run ! ID = %s\n", name != NULL ? name : "", id);
        /* Holding this handle would keep the mutex alive after the running instance ends. */
        CloseHandle(guard);
        return NULL;
    }
    if (guard == NULL) LogPrint("Err: %s %d", "Only_init", __LINE__);
    return guard;
}

static int Only_uninit(HANDLE guard) {
    if (guard == NULL) {
        LogPrint("Err: %s %d", "Only_uninit", __LINE__);
        return __LINE__;
    }
    CloseHandle(guard);
    return 0;
}

static const unirun_if g_unirun_if = {Only_init, Only_uninit};

COMPAT_EXTERN_C __declspec(dllexport) void *GetIF(const char *guid) {
    if (guid == NULL || strcmp(guid, UNIRUN_GUID) != 0) return NULL;
    return (void *)&g_unirun_if;
}

MODULE_GEN_A_EXPORTS("unirun", UNIRUN_GUID)
