/* The plug-in class loader of generation A: loads a module that exports GetType, GetName,
   GetVer, QueryIF and GetIF, and hands out its interface table. C++ only (CPlugIn). */
#pragma once

#include "module_common.h"

/* The five exports of a module of generation A, in the order the loader looks them up.
   __GetPlugIn hands out the address of this block, so the order is part of the interface. */
typedef const char *(*plugin_get_type_fn)(void);
typedef const char *(*plugin_get_name_fn)(void);
typedef int (*plugin_get_ver_fn)(void);
typedef int (*plugin_query_if_fn)(const char *guid);
typedef void *(*plugin_get_if_fn)(const char *guid);

typedef struct plugin_exports {
    plugin_get_type_fn GetType;
    plugin_get_name_fn GetName;
    plugin_get_ver_fn GetVer;
    plugin_query_if_fn QueryIF;
    plugin_get_if_fn GetIF;
} plugin_exports;

typedef struct plugin_record {
    HMODULE module;
    plugin_exports exports;
} plugin_record;

#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(plugin_exports) == 20, "five export addresses");
static_assert(sizeof(plugin_record) == 24, "handle and five export addresses");
static_assert(offsetof(plugin_record, exports) == 4, "exports follow the handle");
#endif

/* NULL (logged) for a NULL/empty path, a load failure or a module missing any of the five exports. */
plugin_record *__LoadPlugIn(const char *path);
int __UnLoadPlugIn(plugin_record *record);
void *__GetIF(plugin_record *record, const char *guid);
int __QueryIF(plugin_record *record, const char *guid);
plugin_exports *__GetPlugIn(plugin_record *record);

/* Owns one loaded module and the path it came from; the destructor unloads it. */
class CPlugIn {
public:
    CPlugIn();
    explicit CPlugIn(const char *path);
    virtual ~CPlugIn();
    CPlugIn(const CPlugIn &) = delete;
    CPlugIn &operator=(const CPlugIn &) = delete;

    /* 0, or a line number for a NULL path or one that does not fit in MAX_PATH (m_path is then empty). */
    int SetPath(const char *path);
    const char *GetPath() const {
        return m_path;
    }
    plugin_record *GetRecord() const {
        return m_record;
    }
    /* Loads m_path; a module already held is unloaded first and the same path loaded again. */
    int LoadPlugIn();
    /* Unloads the module and clears the path; a line number when nothing is loaded. */
    int UnLoadPlugIn();
    void *GetIF(const char *guid);
    int QueryIF(const char *guid);
    plugin_exports *GetPlugIn();

private:
    char m_path[MAX_PATH];
    plugin_record *m_record;
};

/* Loads the module file beside the running program (a name whose second character is ':' is a
   full path) into plugin and returns its table for guid, or NULL (logged). The module stays
   loaded in plugin until it is unloaded or destroyed. */
void *GetIF(CPlugIn *plugin, const char *dll, const char *guid);
