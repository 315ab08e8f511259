/* The rotation codec's interface: package items of packages whose version flags have bit 0x10
   are stored with every little-endian 16-bit word rotated left by the item's codec parameter
   (its low byte). Zero words stay zero; an odd last byte is left as it is. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ROTCODEC_GUID "B77F2DAE-6644-4B93-953F-54FC3C2F8D3A"

/* GetIF("B77F2DAE-6644-4B93-953F-54FC3C2F8D3A"); slots in this order; results 0 or a line. */
typedef struct rotcodec_if {
    int (*encode_buffer)(void *buffer, uint32_t length, uint32_t parameter);
    int (*decode_buffer)(void *buffer, uint32_t length, uint32_t parameter);
    int (*encode_file)(const char *plain_path, const char *encoded_path, uint32_t parameter);
    int (*decode_file)(const char *encoded_path, const char *decoded_path, uint32_t parameter);
} rotcodec_if;

#ifdef __cplusplus
}
#endif
