/* Operations of the INI record list module, shared between its source files. */
#pragma once

#include "module_common.h"
#include "inirec_if.h"

struct inirec_list {
    const cfgini_if *ini; /* the INI configuration interface given to FormatTrans */
    char path[MAX_PATH];  /* the INI file */
    DWORD buf_len;        /* size of buf */
    DWORD len;            /* bytes of records written so far */
    unsigned char *buf;   /* the records, zero-filled */
};

/* One record read back from the buffer. */
typedef struct inirec_item {
    DWORD type;
    DWORD length;
    const char *text;
    DWORD next; /* offset of the following record */
} inirec_item;

/* inirec_records.cpp */
/* Appends a record, growing the buffer when it is full; 0 or a line. */
int __ItemRecord(inirec_list *list, DWORD type, const char *text);
/* Reads the record at offset; 0, or a line (logged "invalid type") for a damaged record. */
int __ReadItem(const inirec_list *list, DWORD offset, inirec_item *item);
/* Offset of the record after the section record called name; 0 when found, else a line. */
int __LocateSection(const inirec_list *list, const char *name, DWORD *offset);
/* Copies text with its NUL into out of size bytes; 0 or a line (logged with the caller's name). */
int __CopyOut(const char *text, char *out, int size, const char *caller);

/* inirec_build.cpp */
inirec_list *Init(const char *path);
int FormatTrans(inirec_list *list, const cfgini_if *ini);
int Exit(inirec_list *list);

/* inirec_lookup.cpp */
int GetSectionCnt(inirec_list *list);
int GetSectionByIndex(inirec_list *list, int index, char *name, int size);
int GetKeyCnt(inirec_list *list, const char *section);
int GetKeyByIndex(inirec_list *list, int index, const char *section, char *key, int size);
int GetKeyStr(inirec_list *list, const char *section, const char *key, char *value, int size);
DWORD GetLength(inirec_list *list);
int GetData(inirec_list *list, void *buffer, DWORD size);
