/* The INI record list module "inirec.dll": its interface identifier, table and record layout. */
#pragma once

#include <windows.h>

#include "cfgini_if.h"

#define INIREC_GUID "7C220AEF-D77D-459a-BB81-BD683BE3EB06"
#define INIREC_DLL "inirec.dll"

/* Record types: section name, key name, value text. */
#define INIREC_SECTION 0x31
#define INIREC_KEY 0x32
#define INIREC_VALUE 0x34

COMPAT_BEGIN_C

/* One record: this header, then length characters and a NUL; records lie back to back, so the
   next one starts 9 + length bytes further. Little-endian, the same on every width. */
#pragma pack(push, 1)
typedef struct IniItem_t {
    UINT32 type;
    UINT32 length;
} IniItem_t;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(IniItem_t) == 8, "record header of 8 bytes");
#else
_Static_assert(sizeof(IniItem_t) == 8, "record header of 8 bytes");
#endif

typedef struct inirec_list inirec_list; /* the records of one INI file */

/* The size arguments are the capacity of the caller's out buffer; a text that does not fit with
   its NUL fails and nothing is written. */
typedef struct inirec_if {
    inirec_list *(*Init)(const char *path);
    int (*FormatTrans)(inirec_list *list, const cfgini_if *ini);
    int (*GetSectionCnt)(inirec_list *list);
    int (*GetSectionByIndex)(inirec_list *list, int index, char *name, int size);
    int (*GetKeyCnt)(inirec_list *list, const char *section);
    int (*GetKeyByIndex)(inirec_list *list, int index, const char *section, char *key, int size);
    int (*GetKeyStr)(inirec_list *list, const char *section, const char *key, char *value, int size);
    int (*Exit)(inirec_list *list);
    DWORD (*GetLength)(inirec_list *list);
    int (*GetData)(inirec_list *list, void *buffer, DWORD size);
} inirec_if;

#if UINTPTR_MAX == 0xFFFFFFFF
#ifdef __cplusplus
static_assert(sizeof(inirec_if) == 10 * 4, "10 operations");
#else
_Static_assert(sizeof(inirec_if) == 10 * 4, "10 operations");
#endif
#endif

COMPAT_END_C
