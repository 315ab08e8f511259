/* Table-driven CRC code of the burn engine: slicing-by-8 over any reflected 32-bit polynomial,
   instantiated for CRC-32 (the GPT header and entry array, the DRAM set-up program check) and
   CRC-32C. CRC-32 is the standard one: reflected polynomial 0xEDB88320, initial value and final
   complement 0xFFFFFFFF, the same value zlib's crc32 gives. */
#pragma once

#include <windows.h>
#include <stdint.h>

COMPAT_BEGIN_C

#define CRC32_POLY_REFLECTED 0xEDB88320u
#define CRC32C_POLY_REFLECTED 0x82F63B78u

/* Eight tables of 256 entries: table 0 is the byte table of the polynomial, table k the
   contribution of a byte followed by k zero bytes. */
typedef uint32_t crc_tables[8][256];

/* Fills all eight tables for a reflected polynomial. */
void crc_build_tables(uint32_t poly, crc_tables tables);

/* Raw slicing-by-8 update (no pre- or post-inversion); equal to the byte-at-a-time update for
   every length and alignment. data may be NULL only when len is 0. */
uint32_t crc_update_slice8(uint32_t crc, const void *data, uint32_t len, const crc_tables tables);

/* Raw updates with the CRC-32 and the CRC-32C tables. */
uint32_t crc32_update(uint32_t crc, const void *data, uint32_t len);
uint32_t crc32c_update(uint32_t crc, const void *data, uint32_t len);

/* Standard CRC-32 of a buffer: ~crc32_update(0xFFFFFFFF, data, len). */
uint32_t crc32_buf(const void *data, uint32_t len);

/* The same CRC-32 with the constant 256-entry table, four bytes per loop. */
uint32_t crc32_buf_bytewise(const void *data, uint32_t len);

COMPAT_END_C
