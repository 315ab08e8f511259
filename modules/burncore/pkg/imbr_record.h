/* The engine's partition table "IMBR" (1024 bytes, 32-byte entries, starts and lengths in
   512-byte sectors) and its reader. A table file holds the record four times (512-byte records)
   or twice (1024-byte records); the first copy that passes its checks is taken. */
#pragma once

#include <crcsum_if.h>

#include <stddef.h>
#include <stdint.h>

#define IMBR_RECORD_SIZE 1024
#define IMBR_MAGIC "IMBR"
#define IMBR_ENTRIES 15          /* in a 512-byte record */
#define IMBR_ENTRIES_EXTENDED 31 /* in a 1024-byte record */
#define IMBR_SECTOR 512
#define IMBR_SECTORS_PER_MB 2048

/* Flag bits of a partition entry. */
#define IMBR_FLAG_HAS_IMAGE (1u << 1)
#define IMBR_FLAG_MODE2 (1u << 6)
#define IMBR_FLAG_FAT (1u << 7)
#define IMBR_FLAG_NO_USERDATA (1u << 9)
#define IMBR_KIND(flags) (((flags) >> 2) & 7u)
#define IMBR_KIND_NFTL 2
#define IMBR_KIND_UBIFS 3

#pragma pack(push, 1)
typedef struct burn_imbr_partition {
    uint8_t in_use; /* 0 ends a walk */
    char name[11];  /* not always terminated; also the name of the partition's package item */
    uint32_t flags;
    uint32_t start; /* sectors */
    uint32_t rsvd20;
    uint32_t length; /* sectors */
    uint32_t rsvd28;
} burn_imbr_partition;

typedef struct burn_imbr_record {
    uint32_t crc;     /* CRC-32 of bytes 4 .. 511 (or 1023 when extended) */
    char magic[4];    /* "IMBR" */
    uint8_t ext_flag; /* 0: 512-byte record, 1: 1024-byte record */
    uint8_t rsvd9[3];
    burn_imbr_partition part[IMBR_ENTRIES];
    uint8_t rsvd492[20];
    burn_imbr_partition ext_part[IMBR_ENTRIES_EXTENDED - IMBR_ENTRIES];
} burn_imbr_record;
#pragma pack(pop)

static_assert(sizeof(burn_imbr_partition) == 32 && offsetof(burn_imbr_partition, flags) == 12 &&
                  offsetof(burn_imbr_partition, start) == 16 && offsetof(burn_imbr_partition, length) == 24,
              "partition entry of 32 bytes");
static_assert(sizeof(burn_imbr_record) == IMBR_RECORD_SIZE && offsetof(burn_imbr_record, ext_flag) == 8 &&
                  offsetof(burn_imbr_record, part) == 12 && offsetof(burn_imbr_record, rsvd492) == 492 &&
                  offsetof(burn_imbr_record, ext_part) == 512,
              "partition table of 1024 bytes");

/* Entries a walk may visit: 15, or 31 when extended. */
int imbr_entry_count(const burn_imbr_record *record);
/* Entry index (0 .. imbr_entry_count - 1), or NULL. */
const burn_imbr_partition *imbr_partition(const burn_imbr_record *record, int index);
/* The entry's name as a terminated text in out (12 bytes). */
void imbr_partition_name(const burn_imbr_partition *part, char out[12]);

/* Reads the table file at path into out, checking magic, extension flag and CRC (crcsum), and
   tries the later copies when the first fails. 0, or a line number (then out holds the last
   copy read). */
int pom_get_imbr_para(const crcsum_if *crcsum, const char *path, burn_imbr_record *out);
/* The same over a table already in memory (data of length bytes). */
int imbr_parse(const crcsum_if *crcsum, const uint8_t *data, size_t length, burn_imbr_record *out);

/* Adds the number of entries in use (up to the first unused one) to *count. */
int get_imbr_part_count(const burn_imbr_record *record, uint32_t *count);
/* The translation-layer start: the end (start + length) of the last used raw partition when a
   used partition has kind 2; 0 when none has. Written only when a raw partition is found or the
   table has no translation-layer partition. */
int get_nftl_start(const burn_imbr_record *record, uint32_t *start);
