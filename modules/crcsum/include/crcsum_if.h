/* The CRC-32 module's interface: the standard CRC-32 (reflected polynomial 0xEDB88320, register
   preset to 0xFFFFFFFF, result complemented) over data given in any number of pieces. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CRCSUM_GUID "14C80B38-8BE6-4197-9050-355B405C44E3"

typedef struct crc32_handle crc32_handle;

/* GetIF("14C80B38-8BE6-4197-9050-355B405C44E3"); slots in this order. One handle computes one
   CRC: there is no reset. */
typedef struct crcsum_if {
    crc32_handle *(*CRC32_init)(void);
    int (*CRC32_cal)(crc32_handle *handle, const uint8_t *data, uint32_t length);
    /* out = the register complemented; the register is unchanged. */
    int (*CRC32_get)(crc32_handle *handle, uint32_t *out);
    int (*CRC32_uninit)(crc32_handle *handle);
} crcsum_if;

#ifdef __cplusplus
}
#endif
