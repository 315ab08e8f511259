/* Included first by every source of the common library. Each source is built once per
   generation with MODULE_COMMON_GEN_A or MODULE_COMMON_GEN_B; a lone compile without either
   (the 32-bit layout check) reads it as generation B. */
#pragma once
#if !defined(MODULE_COMMON_GEN_A) && !defined(MODULE_COMMON_GEN_B)
#define MODULE_COMMON_GEN_B 1
#endif
#include "module_common.h"
