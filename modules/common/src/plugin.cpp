/* The plug-in class loader (generation A). */
#if !defined(MODULE_COMMON_GEN_B)
#define MODULE_COMMON_GEN_A 1
#endif
#include "common_internal.h"
#include "plugin.h"

#include <stdio.h>

plugin_record *__LoadPlugIn(const char *path) {
    plugin_record *record;

    if (path == NULL || path[0] == '\0') {
        LogPrint("Err: %s %d\n", "__LoadPlugIn", __LINE__);
        return NULL;
    }
    record = (plugin_record *)__MemAlloc(sizeof(*record), "__LoadPlugIn", __LINE__);
    if (record == NULL) {
        LogPrint("Err: %s %d\n", "__LoadPlugIn", __LINE__);
        return NULL;
    }
    record->module = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (record->module == NULL) {
        LogPrint("Err: %s %d\n", "__LoadPlugIn", __LINE__);
        LogPrint("Err:last_err=%d\n", (int)GetLastError());
        LogPrint("Err:plug_path=%s\n", path);
        __MemFree(record, "__LoadPlugIn", __LINE__);
        return NULL;
    }
    record->exports.GetType = (plugin_get_type_fn)GetProcAddress(record->module, "GetType");
    record->exports.GetName = (plugin_get_name_fn)GetProcAddress(record->module, "GetName");
    record->exports.GetVer = (plugin_get_ver_fn)GetProcAddress(record->module, "GetVer");
    record->exports.QueryIF = (plugin_query_if_fn)GetProcAddress(record->module, "QueryIF");
    record->exports.GetIF = (plugin_get_if_fn)GetProcAddress(record->module, "GetIF");
    if (record->exports.GetType == NULL || record->exports.GetName == NULL || record->exports.GetVer == NULL ||
        record->exports.QueryIF == NULL || record->exports.GetIF == NULL) {
        LogPrint("Err: %s %d\n", "__LoadPlugIn", __LINE__);
        FreeLibrary(record->module);
        __MemFree(record, "__LoadPlugIn", __LINE__);
        LogPrint("Err: %s %d\n", "__LoadPlugIn", __LINE__);
        return NULL;
    }
    return record;
}

int __UnLoadPlugIn(plugin_record *record) {
    if (record == NULL) {
        LogPrint("Err: %s %d\n", "__UnLoadPlugIn", __LINE__);
        return __LINE__;
    }
    if (record->module != NULL) FreeLibrary(record->module);
    record->module = NULL;
    __MemFree(record, "__UnLoadPlugIn", __LINE__);
    return 0;
}

void *__GetIF(plugin_record *record, const char *guid) {
    if (record == NULL || record->exports.GetIF == NULL) {
        LogPrint("Err: %s %d\n", "__GetIF", __LINE__);
        return NULL;
    }
    return record->exports.GetIF(guid);
}

int __QueryIF(plugin_record *record, const char *guid) {
    if (record == NULL || record->exports.QueryIF == NULL) {
        LogPrint("Err: %s %d\n", "__QueryIF", __LINE__);
        return __LINE__;
    }
    return record->exports.QueryIF(guid);
}

plugin_exports *__GetPlugIn(plugin_record *record) {
    if (record == NULL) {
        LogPrint("Err: %s %d\n", "__GetPlugIn", __LINE__);
        return NULL;
    }
    return &record->exports;
}

CPlugIn::CPlugIn() : m_record(NULL) {
    memset(m_path, 0, sizeof(m_path));
}

CPlugIn::CPlugIn(const char *path) : m_record(NULL) {
    memset(m_path, 0, sizeof(m_path));
    if (path != NULL) SetPath(path);
}

CPlugIn::~CPlugIn() {
    if (m_record != NULL) UnLoadPlugIn();
}

int CPlugIn::SetPath(const char *path) {
    memset(m_path, 0, sizeof(m_path));
    return CopyText(m_path, sizeof(m_path), path, "CPlugIn::SetPath");
}

int CPlugIn::LoadPlugIn() {
    int ret;

    if (m_record != NULL) {
        /* Unloading clears the path; keep it so that the same file is loaded again. */
        char path[MAX_PATH];
        memcpy(path, m_path, sizeof(path));
        ret = UnLoadPlugIn();
        m_record = NULL;
        if (ret != 0) {
            LogPrint("Err: %s %d\n", "CPlugIn::LoadPlugIn", __LINE__);
            LogPrint("Err: ret=%d\n", ret);
            return ret;
        }
        memcpy(m_path, path, sizeof(m_path));
    }
    if (m_path[0] == '\0') {
        LogPrint("Err: %s %d\n", "CPlugIn::LoadPlugIn", __LINE__);
        return __LINE__;
    }
    m_record = __LoadPlugIn(m_path);
    if (m_record == NULL) {
        LogPrint("Err: %s %d\n", "CPlugIn::LoadPlugIn", __LINE__);
        return __LINE__;
    }
    return 0;
}

int CPlugIn::UnLoadPlugIn() {
    int ret;

    if (m_record == NULL) {
        LogPrint("Err: %s %d\n", "CPlugIn::UnLoadPlugIn", __LINE__);
        return __LINE__;
    }
    ret = __UnLoadPlugIn(m_record);
    m_record = NULL;
    memset(m_path, 0, sizeof(m_path));
    if (ret != 0) {
        LogPrint("Err: %s %d\n", "CPlugIn::UnLoadPlugIn", __LINE__);
        LogPrint("Err: ret=%d\n", ret);
    }
    return ret;
}

void *CPlugIn::GetIF(const char *guid) {
    if (guid == NULL || m_record == NULL) {
        LogPrint("Err: %s %d\n", "CPlugIn::GetIF", __LINE__);
        return NULL;
    }
    return __GetIF(m_record, guid);
}

int CPlugIn::QueryIF(const char *guid) {
    if (guid == NULL || m_record == NULL) {
        LogPrint("Err: %s %d\n", "CPlugIn::QueryIF", __LINE__);
        return __LINE__;
    }
    return __QueryIF(m_record, guid);
}

plugin_exports *CPlugIn::GetPlugIn() {
    if (m_record == NULL) {
        LogPrint("Err: %s %d\n", "CPlugIn::GetPlugIn", __LINE__);
        return NULL;
    }
    return __GetPlugIn(m_record);
}

void *GetIF(CPlugIn *plugin, const char *dll, const char *guid) {
    char path[MAX_PATH];
    int ret;

    if (plugin == NULL || dll == NULL || guid == NULL) {
        LogPrint("Err: %s %d\n", "GetIF", __LINE__);
        return NULL;
    }
    ret = ProgramFilePath(dll, path);
    if (ret != 0) {
        LogPrint("Err: %s %d\n", "GetIF", __LINE__);
        LogPrint("Err: ret=%d\n", ret);
        return NULL;
    }
    ret = IsFileExist(path);
    if (ret != 0) {
        LogPrint("Err: %s %d\n", "GetIF", __LINE__);
        LogPrint("Err: file %s NOT exist ret=%d\n", path, ret);
        return NULL;
    }
    ret = plugin->SetPath(path);
    if (ret == 0) ret = plugin->LoadPlugIn();
    if (ret != 0) {
        LogPrint("Err: %s %d\n", "GetIF", __LINE__);
        LogPrint("Err: szPath=%s ret=%d\n", path, ret);
        return NULL;
    }
    return plugin->GetIF(guid);
}
