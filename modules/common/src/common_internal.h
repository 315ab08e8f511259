/* Included first by every source of the common library. Each source is built once per
   generation with MODULE_COMMON_GEN_A or MODULE_COMMON_GEN_B; a lone compile without either
   (the 32-bit layout check) reads it as generation B. */
#pragma once
#if !defined(MODULE_COMMON_GEN_A) && !defined(MODULE_COMMON_GEN_B)
#define MODULE_COMMON_GEN_B 1
#endif
#include "module_common.h"

/* __MemAlloc and __MemFree in the form of the generation being built. */
#if defined(MODULE_COMMON_GEN_A)
#define COMMON_ALLOC(size) __MemAlloc((size), __func__, __LINE__)
#define COMMON_FREE(pointer) __MemFree((pointer), __func__, __LINE__)
#else
#define COMMON_ALLOC(size) __MemAlloc(size)
#define COMMON_FREE(pointer) __MemFree(pointer)
#endif
