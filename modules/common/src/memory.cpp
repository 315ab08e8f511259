/* Zero-filled allocation and release, logged on failure. */
#include "common_internal.h"

#include <stdlib.h>

#if defined(MODULE_COMMON_GEN_A)
/* The caller's name and line are part of this generation's signature only. */
void *__MemAlloc(size_t size, const char *caller, int line)
#else
void *__MemAlloc(size_t size)
#endif
{
    void *pointer;

#if defined(MODULE_COMMON_GEN_A)
    (void)caller;
    (void)line;
#endif
    /* calloc of 0 bytes may answer NULL; one byte keeps "NULL means failure" true. */
    pointer = calloc(size != 0 ? size : 1, 1);
    if (pointer == NULL) {
        LogPrint("Err:%s %d", "__MemAlloc", __LINE__);
        return NULL;
    }
    return pointer;
}

#if defined(MODULE_COMMON_GEN_A)
int __MemFree(void *pointer, const char *caller, int line)
#else
int __MemFree(void *pointer)
#endif
{
#if defined(MODULE_COMMON_GEN_A)
    (void)caller;
    (void)line;
#endif
    if (pointer == NULL) {
        LogPrint("Err:%s %d", "__MemFree", __LINE__);
        return __LINE__;
    }
    free(pointer);
    return 0;
}
