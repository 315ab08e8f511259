/* The PC boot sector module's interface: a 512-byte classic master boot record with boot code,
   four 16-byte partition entries at 446, 462, 478 and 494, and the signature 0x55 0xAA at 510. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MBRGEN_GUID "8FECCC50-00CA-4ccb-B6D8-C59D68CFE948"

#define MBR_SECTOR_SIZE 512
#define MBR_BOOT_CODE_SIZE 446
#define MBR_ENTRY_OFFSET 446
#define MBR_ENTRY_SIZE 16
#define MBR_ENTRY_COUNT 4
#define MBR_SIGNATURE_OFFSET 510

/* A sector is 512 bytes handed out by mbrif_alloc. */
typedef uint8_t mbr_sector;

/* GetIF("8FECCC50-00CA-4ccb-B6D8-C59D68CFE948"); slots in this order. */
typedef struct mbrgen_if {
    mbr_sector *(*mbrif_alloc)(void);
    int (*mbrif_set_default)(mbr_sector *sector);
    uint8_t *(*mbrif_get_sector)(mbr_sector *sector);
    int (*mbrif_copy)(mbr_sector *destination, const mbr_sector *source);
    uint8_t *(*mbrif_get_entry)(mbr_sector *sector, uint32_t index);
    int (*mbrif_set_entry)(mbr_sector *sector, uint32_t index, const uint8_t *entry);
    int (*mbrif_free)(mbr_sector *sector);
} mbrgen_if;

#ifdef __cplusplus
}
#endif
