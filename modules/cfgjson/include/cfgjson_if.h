/* The JSON configuration module "cfgjson.dll": its interface identifier and table. */
#pragma once

#include <windows.h>

#define CFGJSON_GUID "9871D28A-6DE2-4475-A62D-08C8D739FA31"
#define CFGJSON_DLL "cfgjson.dll"

/* GetKeyString copies a value with its NUL into the caller's buffer of at least this many
   bytes; a longer value fails and nothing is written. */
#define CFGJSON_VALUE_MAX 260

COMPAT_BEGIN_C

typedef struct cfgjson_config cfgjson_config; /* one parsed JSON file */

typedef struct cfgjson_if {
    cfgjson_config *(*OpenConfig)(const char *path);
    int (*CloseConfig)(cfgjson_config *config);
    int (*GetSectionCount)(cfgjson_config *config, int *count);
    int (*GetSectionKeyCount)(cfgjson_config *config, const char *section, int *count);
    /* names[0..count-1] point into the parsed file until CloseConfig. */
    int (*GetSectionName)(cfgjson_config *config, char **names, int count);
    /* index picks the element of an array section; decimal or "0x" hexadecimal text. */
    int (*GetKeyNumber)(cfgjson_config *config, const char *section, const char *key, int index, UINT32 *value);
    int (*GetKeyString)(cfgjson_config *config, const char *section, const char *key, int index, char *value);
} cfgjson_if;

#if UINTPTR_MAX == 0xFFFFFFFF
#ifdef __cplusplus
static_assert(sizeof(cfgjson_if) == 7 * 4, "7 operations");
#else
_Static_assert(sizeof(cfgjson_if) == 7 * 4, "7 operations");
#endif
#endif

COMPAT_END_C
