/* The substitution codec's interface: package items of packages whose version flags lack bit
   0x10 are stored with every byte substituted through the tables selected by the parameter bits
   1, 2, 4 and 8 (in that order when encoding, the reverse when decoding). */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SUBCODEC_GUID "410558F9-4095-47ef-82BF-3D4F945A8FC9"

/* GetIF("410558F9-4095-47ef-82BF-3D4F945A8FC9"); slots in this order; results 0 or a line. */
typedef struct subcodec_if {
    int (*encode_buffer)(void *buffer, uint32_t length, uint32_t flags);
    int (*decode_buffer)(void *buffer, uint32_t length, uint32_t flags);
    int (*encode_file)(const char *plain_path, const char *encoded_path, uint32_t flags);
    int (*decode_file)(const char *encoded_path, const char *decoded_path, uint32_t flags);
} subcodec_if;

/* The package format's substitution tables, index 0..3 for the parameter bits 1, 2, 4 and 8;
   each decode table is the inverse of its encode table. */
extern const uint8_t subcodec_encode_tables[4][256];
extern const uint8_t subcodec_decode_tables[4][256];

#ifdef __cplusplus
}
#endif
