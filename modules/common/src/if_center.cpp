/* The interface center loader (generation B). */
#include "common_internal.h"
#include "if_center.h"

#include <stdio.h>

plug_handle *plug_open(const char *path) {
    plug_handle *handle = NULL;
    int ret = 0;

    if (path == NULL || path[0] == '\0') {
        LogPrint("Err: %s %d\n", "plug_open", __LINE__);
        ret = __LINE__;
        goto end;
    }
    handle = (plug_handle *)__MemAlloc(sizeof(*handle));
    if (handle == NULL) {
        LogPrint("Err: %s %d\n", "plug_open", __LINE__);
        ret = __LINE__;
        goto end;
    }
    handle->module = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (handle->module == NULL) {
        LogPrint("Err: %s %d\n", "plug_open", __LINE__);
        LogPrint("Err:last_err=%d\n", (int)GetLastError());
        LogPrint("Err:plug_path=%s\n", path);
        ret = __LINE__;
        goto end;
    }
    handle->GetIF = (module_get_if_fn)GetProcAddress(handle->module, "GetIF");
    if (handle->GetIF == NULL) {
        LogPrint("Err: %s %d\n", "plug_open", __LINE__);
        ret = __LINE__;
        goto end;
    }
end:
    if (ret != 0) {
        if (handle != NULL) {
            if (handle->module != NULL) FreeLibrary(handle->module);
            __MemFree(handle);
            handle = NULL;
        }
        LogPrint("Err %s %d ret %d\n", "plug_open", __LINE__, ret);
    }
    return handle;
}

void *plug_getif(plug_handle *handle, const char *guid) {
    void *table = NULL;
    int ret = 0;

    if (handle == NULL || handle->GetIF == NULL) {
        LogPrint("Err: %s %d\n", "plug_getif", __LINE__);
        ret = __LINE__;
        goto end;
    }
    table = handle->GetIF(guid);
    if (table == NULL) {
        LogPrint("Err: %s %d\n", "plug_getif", __LINE__);
        ret = __LINE__;
        goto end;
    }
end:
    if (ret != 0) LogPrint("Err %s %d ret %d\n", "plug_getif", __LINE__, ret);
    return table;
}

int plug_close(plug_handle *handle) {
    int ret = 0;

    if (handle == NULL) {
        LogPrint("Err: %s %d\n", "plug_close", __LINE__);
        ret = __LINE__;
        goto end;
    }
    if (handle->module != NULL) FreeLibrary(handle->module);
    handle->module = NULL;
    __MemFree(handle);
end:
    if (ret != 0) LogPrint("Err %s %d ret %d\n", "plug_close", __LINE__, ret);
    return ret;
}

int get_plugin_path(interface_entry *entry, const char *dll) {
    char path[MAX_PATH];
    int ret = 0;

    if (entry == NULL || dll == NULL || dll[0] == '\0') {
        LogPrint("Err: %s %d\n", "get_plugin_path", __LINE__);
        ret = __LINE__;
        goto end;
    }
    /* A name with a drive letter is a full path; anything else lies beside the program. */
    ret = ProgramFilePath(dll, path);
    if (ret != 0) {
        LogPrint("Err: %s %d\n", "get_plugin_path", __LINE__);
        LogPrint("Err: ret=%d\n", ret);
        goto end;
    }
    ret = IsFileExist(path);
    if (ret != 0) {
        LogPrint("Err: %s %d\n", "get_plugin_path", __LINE__);
        LogPrint("Err: file %s NOT exist ret=%d\n", path, ret);
        goto end;
    }
    memset(entry->m_plug_path, 0, sizeof(entry->m_plug_path));
    memcpy(entry->m_plug_path, path, strlen(path) + 1);
end:
    if (ret != 0) LogPrint("Err %s %d ret %d\n", "get_plugin_path", __LINE__, ret);
    return ret;
}

void *load_plugin(interface_entry *entry, const char *dll, const char *guid) {
    void *table = NULL;
    int ret;

    ret = get_plugin_path(entry, dll);
    if (ret != 0) {
        LogPrint("Err: %s %d\n", "load_plugin", __LINE__);
        LogPrint("Err: plug_dll=%s ret=%d\n", dll != NULL ? dll : "(null)", ret);
        goto end;
    }
    entry->plug = plug_open(entry->m_plug_path);
    if (entry->plug == NULL) {
        LogPrint("Err: %s %d\n", "load_plugin", __LINE__);
        LogPrint("Err %s %d m_plug_path=%s\n", "load_plugin", __LINE__, entry->m_plug_path);
        ret = __LINE__;
        goto end;
    }
    /* On a NULL table the module stays in entry->plug, released like a good one. */
    table = plug_getif(entry->plug, guid);
    if (table == NULL) {
        LogPrint("Err: %s %d\n", "load_plugin", __LINE__);
        LogPrint("Err %s %d m_plug_path=%s\n", "load_plugin", __LINE__, entry->m_plug_path);
        ret = __LINE__;
        goto end;
    }
end:
    if (ret != 0) LogPrint("Err %s %d ret %d\n", "load_plugin", __LINE__, ret);
    return table;
}

int unload_plugin(interface_entry *entry) {
    int ret = 0;

    if (entry == NULL || entry->plug == NULL) {
        LogPrint("Err: %s %d\n", "unload_plugin", __LINE__);
        ret = __LINE__;
        goto end;
    }
    ret = plug_close(entry->plug);
    entry->plug = NULL;
    memset(entry->m_plug_path, 0, sizeof(entry->m_plug_path));
end:
    if (ret != 0) LogPrint("Err %s %d ret %d\n", "unload_plugin", __LINE__, ret);
    return ret;
}

int init_interfacecenter(interface_center *center, const interface_row *rows, DWORD row_count) {
    int ret = 0;

    if (center == NULL) {
        LogPrint("Err: %s %d\n", "init_interfacecenter", __LINE__);
        ret = __LINE__;
        goto end;
    }
    center->count = 0;
    if (row_count > INTERFACE_CENTER_CAPACITY || (rows == NULL && row_count != 0)) {
        LogPrint("Err: %s %d\n", "init_interfacecenter", __LINE__);
        ret = __LINE__;
        goto end;
    }
    for (DWORD i = 0; i < row_count; i++) {
        interface_entry *entry = &center->entry[i];
        memset(entry->dll, 0, sizeof(entry->dll));
        memset(entry->guid, 0, sizeof(entry->guid));
        /* Row fields may fill their whole width without a NUL; keep the entry's terminated. */
        memcpy(entry->dll, rows[i].dll, sizeof(entry->dll) - 1);
        memcpy(entry->guid, rows[i].guid, sizeof(entry->guid) - 1);
        entry->ops = load_plugin(entry, entry->dll, entry->guid);
        if (entry->ops == NULL) {
            LogPrint("Err: %s %d GetIF(%s) failed", "init_interfacecenter", __LINE__, entry->dll);
            ret = __LINE__;
        }
        center->count++;
    }
end:
    if (ret != 0) LogPrint("Err %s %d ret %d\n", "init_interfacecenter", __LINE__, ret);
    return ret;
}

int exit_interfacecenter(interface_center *center) {
    int ret = 0;

    if (center == NULL) {
        LogPrint("Err: %s %d\n", "exit_interfacecenter", __LINE__);
        ret = __LINE__;
        goto end;
    }
    for (DWORD i = 0; i < center->count && i < INTERFACE_CENTER_CAPACITY; i++) {
        interface_entry *entry = &center->entry[i];
        int unload;
        if (entry->plug == NULL) {
            LogPrint("Err: %s %d del plug failed %s", "exit_interfacecenter", __LINE__, entry->dll);
            ret = __LINE__;
            goto end;
        }
        char dll[INTERFACE_DLL_FIELD];
        memcpy(dll, entry->dll, sizeof(dll));
        unload = unload_plugin(entry);
        memset(entry, 0, sizeof(*entry));
        if (unload != 0) {
            ret = __LINE__;
            LogPrint("Err: %s %d ret %d del plug failed %s\n", "exit_interfacecenter", ret, unload, dll);
            goto end;
        }
    }
end:
    if (ret != 0) LogPrint("Err %s %d ret %d\n", "exit_interfacecenter", __LINE__, ret);
    return ret;
}
