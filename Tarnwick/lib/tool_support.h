/* The burning tool's small functions: the window title from "tools_cfg.json", the device
   information reached through the bound engine, the device-change helpers and the tracking
   allocator. Results: 0, or the source line of the failing check. */
#pragma once

#include <burncore_if.h>
#include <cfgjson_if.h>

#include <windows.h>

#define TOOL_TEXT_LEN 260
#define PRIVATE_AREA_LEN 64
#define XFER_DIR_IN 0x80
#define XFER_DIR_OUT 0x00

/* ---- configuration ---- */
int GetToolParam(const cfgjson_if *cfg, const char *path, char name[TOOL_TEXT_LEN], char ver[TOOL_TEXT_LEN]);
int GetToolInfo(const cfgjson_if *cfg, const char *path, const char *section, const char *key, char out[TOOL_TEXT_LEN]);
/* A number of section "TOOLS" (index 0); *value is left as it is when the key is missing. */
int GetToolNumber(const cfgjson_if *cfg, const char *path, const char *key, UINT32 *value);

/* ---- device information through the engine ---- */
int DataXfer(const burncore_if *engine, void *transfer, const char *path, int direction, void *buffer, int length);
int ReadPrivate(const burncore_if *engine, void *transfer, const char *path, void *buffer, int length);
int WritePrivate(const burncore_if *engine, void *transfer, const char *path, void *buffer, int length);
int GetDevInfo(const burncore_if *engine, void *transfer, const char *path, int *stage, int *value);
int GetUsbMode(const burncore_if *engine, void *transfer, const char *path, int *stage);
int GetPrvLen(const burncore_if *engine, void *transfer, const char *path, int *value);
int GetUsbID(const burncore_if *engine, void *transfer, const char *path, unsigned char *id);
int SetUsbID(const burncore_if *engine, void *transfer, const char *path, unsigned char id);

/* ---- device-change helpers ---- */
int GUID_compare(const GUID *a, const GUID *b);
void DumpDeviceEvent(UINT event, const char *name);
void DumpDeviceType(DWORD type);
void PrintGuid(int flag);

/* ---- tracking allocator ---- */
#define OSAL_NAME_LEN 80
#define OSAL_LIMIT 32768
typedef struct osal_mem_record {
    void *ptr;
    uint32_t len;
    uint32_t index;
    uint32_t line;
    char name[OSAL_NAME_LEN];
} osal_mem_record;

typedef struct osal_mem {
    osal_mem_record *records;
    int count;
    int capacity;
    int max;
    int limit;
    int total;
    int malloc_cnt;
    int free_cnt;
} osal_mem;

extern osal_mem g_osal_mem;

void osal_mem_init(void);
void *osal_malloc(size_t size, const char *name, int line);
int osal_free(void *ptr, const char *name, int line);
int osal_check_ptr(void *ptr);
void osal_mem_dump(void);
void osal_free_all(void);
int osal_get_limit(int *out);
int osal_get_max(int *out);
int osal_get_total(int *out);

/* ---- package check ---- */
/* 1 when the package is damaged (cut short, tables or items outside the file, or an engine item
   whose stored bytes do not add up to its recorded hash), why then saying how; 0 when it looks
   intact (a package without an engine item included); -1 when it cannot be checked. */
int package_damage_check(const char *pkg_path, char *why, size_t why_len);

/* ---- language ---- */
int IsChineseACP(void);
