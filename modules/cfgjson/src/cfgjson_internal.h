/* Operations of the JSON configuration module, shared between its source files. */
#pragma once

#include "module_common.h"
#include "cfgjson_if.h"

#include <cjson/cJSON.h>

/* Files shorter than this are refused. */
#define CFGJSON_MIN_FILE 16

struct cfgjson_config {
    UINT32 length; /* the file's size in bytes */
    cJSON *root;   /* the parsed tree */
    char *text;    /* the file's text with one extra NUL, minified; kept until CloseConfig */
};

/* cfgjson_open.cpp */
cfgjson_config *OpenConfig(const char *path);
int CloseConfig(cfgjson_config *config);

/* cfgjson_read.cpp */
int GetSectionCount(cfgjson_config *config, int *count);
int GetSectionKeyCount(cfgjson_config *config, const char *section, int *count);
int GetSectionName(cfgjson_config *config, char **names, int count);
int GetKeyNumber(cfgjson_config *config, const char *section, const char *key, int index, UINT32 *value);
int GetKeyString(cfgjson_config *config, const char *section, const char *key, int index, char *value);
