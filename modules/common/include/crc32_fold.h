/* The standard CRC-32 (reflected polynomial 0xEDB88320) of the burning side, one implementation
   for the CRC module and the burn engine: the bulk is folded 512 bits at a time with carry-less
   multiplication where the processor has it; elsewhere, and for the short head and tail, a table
   path runs: the byte table (256 entries) or the slicing-by-8 tables (8 x 256 entries, table k
   the contribution of a byte followed by k zero bytes).

   All updates work on the raw register: no pre- or post-inversion. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Folding with the byte table for the rest. */
uint32_t crc32_fold_update(uint32_t crc, const uint8_t *data, uint32_t length, const uint32_t table[256]);

/* Folding with slicing-by-8 for the rest. */
uint32_t crc32_fold_update_slice8(uint32_t crc, const uint8_t *data, uint32_t length, const uint32_t tables[8][256]);

/* The table paths alone, for any reflected polynomial's tables. */
uint32_t crc32_table_update(uint32_t crc, const uint8_t *data, uint32_t length, const uint32_t table[256]);
uint32_t crc32_slice8_update(uint32_t crc, const uint8_t *data, uint32_t length, const uint32_t tables[8][256]);

/* 1 when this processor folds with carry-less multiplication, else 0. */
int crc32_fold_has_clmul(void);

#ifdef __cplusplus
}
#endif
