/* The two package-item transforms, shared by the codec modules and the package tool: 16-bit
   word rotation and byte substitution through four tables. Plain C over bytes, no platform
   calls, so that the packing side links exactly what the readers run. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every little-endian 16-bit word that is not 0 rotated by the low byte n of parameter, to the
   left when left is non-zero, else to the right. Counts 0 and 16 leave words as they are,
   counts above 16 turn them into 0; an odd last byte is left unchanged. */
void item_rotate_words(void *buffer, uint32_t length, uint32_t parameter, int left);

/* Every byte replaced through the tables that flags bits 1, 2, 4 and 8 select (index 0..3):
   encoding runs the encode tables in that order, decoding the decode tables in the reverse
   order. Bits above 8 are ignored. */
void item_substitute_bytes(void *buffer, uint32_t length, uint32_t flags, int encode,
                           const uint8_t encode_tables[4][256], const uint8_t decode_tables[4][256]);

#ifdef __cplusplus
}
#endif
