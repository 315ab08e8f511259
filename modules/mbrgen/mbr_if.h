/* Private to the module: the default boot code block. */
#pragma once

#include "mbrgen_if.h"

extern const uint8_t mbrif_default_boot_code[MBR_BOOT_CODE_SIZE];
