/* The iMBR image module's interface: turns a partition list written in an INI file into a
   2048-byte "iMBR" image of four identical 512-byte sectors (copy indexes 0 to 3), each with up
   to 15 partition records and a CRC-32 of its bytes 4 to 511. */
#pragma once

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#include "crcsum_if.h"

#ifdef __cplusplus
extern "C" {
#endif

#define IMBRGEN_GUID "D0CD4590-9D5D-40e0-BA2C-C7D040F30201"

#define IMBR_SECTOR_SIZE 512
#define IMBR_COPIES 4
#define IMBR_IMAGE_SIZE (IMBR_SECTOR_SIZE * IMBR_COPIES)
#define IMBR_MAX_PARTITIONS 15
#define IMBR_NAME_FIELD 12

#pragma pack(push, 1)
typedef struct imbr_partition {
    uint32_t addr_hi;
    uint32_t addr_lo;
    uint32_t len_hi;
    uint32_t len_lo;
    uint32_t attr;
    char name[IMBR_NAME_FIELD]; /* zero-terminated, zero-filled */
} imbr_partition;

typedef struct imbr_sector {
    uint32_t crc;      /* CRC-32 of bytes 4 to 511 */
    char signature[4]; /* "iMBR" */
    uint8_t zero;
    uint8_t copy_index; /* 0 to 3 */
    uint16_t count;
    imbr_partition partition[IMBR_MAX_PARTITIONS];
    uint8_t rest[20];
} imbr_sector;
#pragma pack(pop)

static_assert(sizeof(imbr_partition) == 32 && offsetof(imbr_partition, attr) == 16 &&
                  offsetof(imbr_partition, name) == 20,
              "iMBR partition record layout");
static_assert(sizeof(imbr_sector) == IMBR_SECTOR_SIZE && offsetof(imbr_sector, signature) == 4 &&
                  offsetof(imbr_sector, copy_index) == 9 && offsetof(imbr_sector, count) == 10 &&
                  offsetof(imbr_sector, partition) == 12,
              "iMBR sector layout");

/* The INI configuration and record list tables are those of cfgini and inirec; this module
   only hands the first to the second. */
struct cfgini_if;
struct inirec_if;
typedef struct imbr_handle imbr_handle;

/* GetIF("D0CD4590-9D5D-40e0-BA2C-C7D040F30201"); slots in this order. */
typedef struct imbrgen_if {
    imbr_handle *(*mbr_init)(const struct cfgini_if *cfgini, const struct inirec_if *inirec, const crcsum_if *crcsum);
    int (*mbr_parse)(imbr_handle *handle, const char *ini_path);
    int (*mbr_write)(imbr_handle *handle, const char *mbr_path);
    int (*mbr_uninit)(imbr_handle *handle);
} imbrgen_if;

#ifdef __cplusplus
}
#endif
