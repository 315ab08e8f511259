/* The interface center of generation B: module handles, interface entries and a center of up
   to 24 entries filled from a row table; and the clean-up of the compatibility-layer value that
   makes Windows ignore this program's unloading of the burn engine. */
#pragma once

#include "module_common.h"

COMPAT_BEGIN_C

#define INTERFACE_CENTER_CAPACITY 24
#define INTERFACE_DLL_FIELD 24

typedef void *(*module_get_if_fn)(const char *guid);

/* One loaded module file and its GetIF export. */
typedef struct plug_handle {
    HMODULE module;
    module_get_if_fn GetIF;
} plug_handle;

/* One loaded interface; all text fields NUL-terminated. */
typedef struct interface_entry {
    plug_handle *plug;             /* NULL while no module is loaded */
    char m_plug_path[MAX_PATH];    /* full path of the module file */
    void *ops;                     /* the module's table (set by init_interfacecenter) */
    char guid[MODULE_GUID_FIELD];  /* interface identifier */
    char dll[INTERFACE_DLL_FIELD]; /* module file name as the row gives it */
} interface_entry;

typedef struct interface_center {
    interface_entry entry[INTERFACE_CENTER_CAPACITY];
    DWORD count; /* rows processed by init_interfacecenter, loaded or not */
} interface_center;

/* A caller's static row: the identifier and the module file name, e.g. "cfgjson.dll". */
typedef struct interface_row {
    char guid[MODULE_GUID_FIELD];
    char dll[INTERFACE_DLL_FIELD];
} interface_row;

#ifdef __cplusplus
static_assert(sizeof(interface_row) == 64, "row: identifier 40 + file name 24");
#else
_Static_assert(sizeof(interface_row) == 64, "row: identifier 40 + file name 24");
#endif
#if UINTPTR_MAX == 0xFFFFFFFF
#ifdef __cplusplus
static_assert(sizeof(plug_handle) == 8, "module handle and GetIF");
static_assert(sizeof(interface_entry) == 332, "entry of 4 + 260 + 4 + 40 + 24 bytes");
static_assert(offsetof(interface_entry, ops) == 264 && offsetof(interface_entry, guid) == 268 &&
                  offsetof(interface_entry, dll) == 308,
              "entry field offsets");
static_assert(sizeof(interface_center) == 24 * 332 + 4, "24 entries and the count");
#endif
#endif

/* Loads the file (dependencies searched in its folder) and finds GetIF; NULL (logged) on failure. */
plug_handle *plug_open(const char *path);
void *plug_getif(plug_handle *handle, const char *guid);
/* FreeLibrary and free the handle; a NULL handle gives a line number. */
int plug_close(plug_handle *handle);

/* Resolves dll beside the running program ("X:..." is a full path) into entry->m_plug_path;
   the file must exist. */
int get_plugin_path(interface_entry *entry, const char *dll);
/* get_plugin_path, plug_open, plug_getif. On a NULL table the module stays loaded in entry->plug. */
void *load_plugin(interface_entry *entry, const char *dll, const char *guid);
/* Closes entry->plug and clears plug and m_plug_path; an entry without a module gives a line number. */
int unload_plugin(interface_entry *entry);

/* Loads every row into the center's entries (at most 24 rows); count is the number of rows
   processed. 0 when all loaded, else a line number; loaded entries stay loaded either way. */
int init_interfacecenter(interface_center *center, const interface_row *rows, DWORD row_count);
/* Releases entries 0..count-1 in order, stopping at the first that holds no module. */
int exit_interfacecenter(interface_center *center);

/* 1 when the compatibility value for this program was found under HKEY_CURRENT_USER and
   deleted, else 0. */
int CheckIgnoreFreeLibrary(void);
/* Depth-first walk from root\subkey; deletes at most one value. 0 when one was deleted. */
int DeleteIgnoreFreeLibrary(HKEY root, const char *subkey, int *found);

COMPAT_END_C
