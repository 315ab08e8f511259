/* Builders of the GUID partition table and its protective MBR that the GPT writers assemble in
   memory: the header (two flavours of backup LBA), one partition entry, the protective MBR, the
   GUID filler and the UTF-16 name copy, plus the CRC and backup-copy steps of the assembly.

   The builders fill caller-owned buffers, allocate nothing and keep no state. All fields are
   little-endian. Results: 0, or the source line of the failed check (a NULL buffer). */
#pragma once

#include <windows.h>
#include <assert.h>
#include <stddef.h>
#include <stdint.h>

COMPAT_BEGIN_C

#define GPT_SIGNATURE "EFI PART"
#define GPT_REVISION 0x00010000u
#define GPT_HEADER_SIZE 92
#define GPT_ENTRY_COUNT 32
#define GPT_ENTRY_SIZE 128
#define GPT_ENTRIES_BYTES (GPT_ENTRY_COUNT * GPT_ENTRY_SIZE)
#define GPT_ENTRY_LBA 2
/* Characters of the entry's name field, the terminator included. */
#define GPT_NAME_CHARS 36
/* The SPI-NAND image: 16 KB of page sectors. */
#define GPT_SPND_IMAGE_SIZE 0x4000u
#define MBR_SIZE 512

#pragma pack(push, 1)
typedef struct gpt_header {
    char signature[8];
    uint32_t revision;
    uint32_t header_size;
    uint32_t header_crc32;
    uint32_t reserved;
    uint64_t current_lba;
    uint64_t backup_lba;
    uint64_t first_usable_lba;
    uint64_t last_usable_lba;
    GUID disk_guid;
    uint64_t entry_lba;
    uint32_t entry_count;
    uint32_t entry_size;
    uint32_t entries_crc32;
} gpt_header;

typedef struct gpt_entry {
    GUID type_guid;
    GUID unique_guid;
    uint64_t first_lba;
    uint64_t last_lba;
    uint64_t attributes;
    uint8_t name[GPT_NAME_CHARS * 2]; /* UTF-16LE */
} gpt_entry;

typedef struct mbr_partition_record {
    uint8_t status;
    uint8_t chs_first[3];
    uint8_t type;
    uint8_t chs_last[3];
    uint32_t first_lba;
    uint32_t sector_count;
} mbr_partition_record;
#pragma pack(pop)

static_assert(sizeof(gpt_header) == GPT_HEADER_SIZE, "GPT header is 92 bytes");
static_assert(offsetof(gpt_header, header_crc32) == 16 && offsetof(gpt_header, current_lba) == 24 &&
                  offsetof(gpt_header, backup_lba) == 32 && offsetof(gpt_header, first_usable_lba) == 40 &&
                  offsetof(gpt_header, last_usable_lba) == 48 && offsetof(gpt_header, disk_guid) == 56 &&
                  offsetof(gpt_header, entry_lba) == 72 && offsetof(gpt_header, entry_count) == 80 &&
                  offsetof(gpt_header, entry_size) == 84 && offsetof(gpt_header, entries_crc32) == 88,
              "GPT header layout");
static_assert(sizeof(gpt_entry) == GPT_ENTRY_SIZE, "GPT entry is 128 bytes");
static_assert(offsetof(gpt_entry, unique_guid) == 16 && offsetof(gpt_entry, first_lba) == 32 &&
                  offsetof(gpt_entry, last_lba) == 40 && offsetof(gpt_entry, attributes) == 48 &&
                  offsetof(gpt_entry, name) == 56,
              "GPT entry layout");
static_assert(sizeof(mbr_partition_record) == 16 && offsetof(mbr_partition_record, type) == 4 &&
                  offsetof(mbr_partition_record, first_lba) == 8 && offsetof(mbr_partition_record, sector_count) == 12,
              "MBR partition record layout");

/* Fills a GUID from its five groups; the last eight bytes in text order. Returns out. */
GUID *gpt_guid_init(GUID *out, uint32_t first, uint16_t second, uint16_t third, const uint8_t bytes[8]);

/* Clears clear_len bytes (at least the header's 92 are written) and writes the header with the
   backup LBA at the last sector of a storage of total_sectors (non-zero) sectors. First and last usable
   LBA and both CRCs stay 0 for the assembler. */
int gpt_header_init(void *header, uint32_t total_sectors, uint32_t clear_len);

/* Clears one sector of sector_size bytes and writes the header of the 16 KB SPI-NAND image: the
   backup LBA is the image's last sector, except for 4096-byte sectors, where it holds 2. */
int gpt_header_init_for_spnd(void *header, uint32_t sector_size);

/* Fills one zeroed entry: basic-data type, unique GUID with byte (index mod 16) = index + 1,
   LBAs start .. start + count - 1, attribute bit 0 and bits 48-63 cleared, the name as UTF-16.
   A name longer than GPT_NAME_CHARS - 1 characters fails: it would run into the next entry. */
int gpt_entry_set(void *entry, uint32_t index, uint64_t start, uint64_t count, const char *name);

/* Protective MBR: one 0xEE record from LBA 1 over 0xFFFFFFFF sectors, boot signature. */
int legacy_mbr_init(void *buffer);

/* Copies the ASCII name into a name field as UTF-16LE with its zero character, at most
   GPT_NAME_CHARS - 1 characters (a longer name is cut). */
void gpt_name_to_utf16(void *dst, const char *name);

/* Assembly step: entry-array CRC over entry_count x entry_size bytes of entries, then the
   header CRC over the header size with its CRC field zero. */
int gpt_header_set_crc(void *header, const void *entries);

/* Assembly step for a backup: backup becomes a copy of primary with current and backup LBA
   swapped and the entry LBA at entry_lba, with both CRCs recomputed over the copied entries. */
int gpt_header_make_backup(const void *primary, void *backup, uint64_t entry_lba, const void *entries);

COMPAT_END_C
