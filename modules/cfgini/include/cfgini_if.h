/* The INI configuration module "cfgini.dll": its interface identifier and table.
   Every operation goes to the file through the platform's profile functions. */
#pragma once

#include <windows.h>

#define CFGINI_GUID "D9515872-4D80-4bfa-A79B-DE2E88E3F4C2"
#define CFGINI_DLL "cfgini.dll"

/* Longest section name, key name, line or value seen through the module: 259 characters. */
#define CFGINI_TEXT_MAX 260

COMPAT_BEGIN_C

typedef struct cfgini_config cfgini_config; /* one open INI file (its path) */
typedef struct cfgini_list cfgini_list;     /* a snapshot of section or key names to walk */

typedef struct cfgini_if {
    cfgini_config *(*OpenConfig)(const char *path);
    int (*CloseConfig)(cfgini_config *config);
    int (*FreeList)(cfgini_list *list);
    int (*GetSectionCount)(cfgini_config *config, int *count);
    cfgini_list *(*GetFirstSection)(cfgini_config *config);
    /* Hands out the next name; NULL at the end of the walk, which frees the list. */
    cfgini_list *(*GetNextSection)(cfgini_config *config, cfgini_list *list, char name[CFGINI_TEXT_MAX]);
    int (*GetSectionKeyCount)(cfgini_config *config, const char *section, int *count);
    cfgini_list *(*GetSectionFirstKey)(cfgini_config *config, const char *section);
    cfgini_list *(*GetSectionNextKey)(cfgini_config *config, const char *section, cfgini_list *list,
                                      char key[CFGINI_TEXT_MAX]);
    /* always = 0 updates only a key that exists with a non-empty value. */
    int (*SetKeyNumber)(cfgini_config *config, const char *section, const char *key, int value, int always);
    int (*SetKeyString)(cfgini_config *config, const char *section, const char *key, const char *value, int always);
    int (*GetKeyNumber)(cfgini_config *config, const char *section, const char *key, int *value);
    int (*GetKeyString)(cfgini_config *config, const char *section, const char *key, char value[CFGINI_TEXT_MAX]);
    int (*AddSection)(cfgini_config *config, const char *section);
    int (*DeleteSection)(cfgini_config *config, const char *section);
    int (*DeleteKey)(cfgini_config *config, const char *section, const char *key);
} cfgini_if;

#if UINTPTR_MAX == 0xFFFFFFFF
#ifdef __cplusplus
static_assert(sizeof(cfgini_if) == 16 * 4, "16 operations");
#else
_Static_assert(sizeof(cfgini_if) == 16 * 4, "16 operations");
#endif
#endif

COMPAT_END_C
