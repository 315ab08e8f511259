/* Parameter records and the table of the two modules that build them: "parmjson.dll" (from a
   JSON file) and "parmini.dll" (from an INI file). */
#pragma once

#include <windows.h>

/* The records themselves (layout, limits) are the common library's. */
#include "param_records.h"

#define PARMJSON_GUID "96CF5442-3931-4894-9F5E-4DF8E87D116C"
#define PARMJSON_DLL "parmjson.dll"
#define PARMINI_GUID "27F9EA78-2E74-4cad-806F-92FDB8E1798D"
#define PARMINI_DLL "parmini.dll"

COMPAT_BEGIN_C

typedef struct param_if {
    int (*ParamParserToFile)(const char *input, const char *output);
    int (*ParamParserToBuffer)(const char *input, void *buffer, int buffer_len, int *data_len);
    /* Copies the record called name out of the record set into out, whose capacity is
       out_capacity bytes; a record larger than that fails and nothing is written. A name that
       is not there is no failure: out and *record_len are left alone. */
    int (*GetParamByName)(const char *name, const void *records, int records_len, void *out, int out_capacity,
                          int *record_len);
} param_if;

typedef param_if parmjson_if;
typedef param_if parmini_if;

#if UINTPTR_MAX == 0xFFFFFFFF
#ifdef __cplusplus
static_assert(sizeof(param_if) == 3 * 4, "3 operations");
#else
_Static_assert(sizeof(param_if) == 3 * 4, "3 operations");
#endif
#endif

COMPAT_END_C
