/* Bulk CRC-32 update: carry-less-multiply folding where the processor has it, the byte table
   elsewhere and for the short head and tail. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Updates the raw CRC-32 register (no pre- or post-inversion) over len bytes; table is the
   byte table of the reflected polynomial 0xEDB88320. */
uint32_t crc32_fold_update(uint32_t crc, const uint8_t *data, uint32_t length, const uint32_t table[256]);

#ifdef __cplusplus
}
#endif
