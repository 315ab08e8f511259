/* Operations of the INI configuration module, shared between its source files. */
#pragma once

#include "module_common.h"
#include "cfgini_if.h"

/* Buffers for the list of section names and for the text of one section. */
#define CFGINI_NAMES_BUFFER 260000
#define CFGINI_SECTION_BUFFER 520000

/* A read that gives this default back found no key. */
#define CFGINI_ABSENT_STRING "+-*/!@#$%^&*()_+1234567890======"
#define CFGINI_ABSENT_NUMBER ((int)0xF0000000)

struct cfgini_config {
    char path[MAX_PATH];
};

typedef struct cfgini_node {
    struct cfgini_node *next;
    char name[CFGINI_TEXT_MAX];
} cfgini_node;

struct cfgini_list {
    DWORD total; /* names in the list */
    DWORD taken; /* names handed out so far */
    cfgini_node *head;
    cfgini_node *cursor; /* the node to hand out next */
};

/* cfgini_list.cpp */
cfgini_list *list_New(void);
/* Appends a copy of name (shorter than CFGINI_TEXT_MAX) and restarts the walk; 0 or a line. */
int list_AddItem(cfgini_list *list, const char *name);
/* The finished list: list itself, or the shared empty list in its place when it holds no name. */
cfgini_list *list_Done(cfgini_list *list);
/* Frees a list and its nodes; NULL and the shared empty list are left alone. */
void list_Delete(cfgini_list *list);
int FreeList(cfgini_list *list);

/* cfgini_config.cpp */
cfgini_config *OpenConfig(const char *path);
int CloseConfig(cfgini_config *config);
int SetKeyNumber(cfgini_config *config, const char *section, const char *key, int value, int always);
int SetKeyString(cfgini_config *config, const char *section, const char *key, const char *value, int always);
int GetKeyNumber(cfgini_config *config, const char *section, const char *key, int *value);
int GetKeyString(cfgini_config *config, const char *section, const char *key, char value[CFGINI_TEXT_MAX]);
int AddSection(cfgini_config *config, const char *section);
int DeleteSection(cfgini_config *config, const char *section);
int DeleteKey(cfgini_config *config, const char *section, const char *key);

/* cfgini_sections.cpp */
int GetSectionCount(cfgini_config *config, int *count);
cfgini_list *GetFirstSection(cfgini_config *config);
cfgini_list *GetNextSection(cfgini_config *config, cfgini_list *list, char name[CFGINI_TEXT_MAX]);
int GetSectionKeyCount(cfgini_config *config, const char *section, int *count);
cfgini_list *GetSectionFirstKey(cfgini_config *config, const char *section);
cfgini_list *GetSectionNextKey(cfgini_config *config, const char *section, cfgini_list *list,
                               char key[CFGINI_TEXT_MAX]);
