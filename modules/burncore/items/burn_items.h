/* The main stage's writers of package items: the full-burn partition loop, the partition writer
   (plain, rotation-coded and gzip items, FAT heads) and the item writer used by the boot stages
   and the update burn, and the small package and device helpers they share.

   Every writer reads the package piece by piece (the plug record's pom_xfer_len bytes), decodes
   each piece with the item's codec, stamps the watchdog tick, sends it with command 33 and adds
   its word sum to the check value that the verification compares later. Results are 0 or the
   source line of the failure, logged. Messages: 216 (item missing) and 217 (item larger than its
   partition) are sent here; every other failure is reported by the flow. */
#pragma once

#include "dorvat_para.h"
#include "imbr_record.h"
#include "param_cfg.h"
#include "plug_cfg.h"

#include <if_center.h>

#include <stdint.h>

/* Codec word bits of a package item. */
#define ITEM_CODEC_PARAM 0xFu
#define ITEM_CODEC_GZIP 0x10u
#define ITEM_CODEC_OTHER 0x1E0u
#define ITEM_CODEC_GZIP_ENCODED 0x200u

/* Pieces the writers accept: whole 512-byte sectors, at most this many bytes. */
#define ITEM_PIECE_MAX (16u << 20)

#define ITEM_NAME_TEXT 260

/* One package item's facts, in the order they are read. */
typedef struct item_info {
    uint32_t codec;
    uint32_t hash;
    uint64_t file_len;   /* the decompressed length of a compressed item */
    uint64_t stored_len; /* a multiple of 16 */
    char name[ITEM_NAME_TEXT];
} item_info;

/* The full-burn partition loop over the table's named entries. cfg is "prv_cfg". */
int pom_down_pkg_fw(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, burn_dev *dev,
                    const burn_imbr_record *table, uint32_t storage_type, uint32_t capacity, const cfg_para_t *cfg,
                    uint64_t *done, uint64_t total, uint32_t sector_size);

/* The partition's item (named like it) at its start; *sum receives the check value. */
int down_partition_item_to_dev(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, burn_dev *dev,
                               const burn_imbr_partition *part, int index, uint32_t storage_type, uint64_t total,
                               uint64_t *done, uint32_t sector_size, int not_formatted, uint32_t *sum);

/* A whole item at start (512-byte sectors); limit in sectors, 0 none. Progress only with mode
   bit 8. */
int down_pkg_item_to_dev(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, burn_dev *dev,
                         uint64_t start, uint64_t limit, int index, const char *item_name, uint32_t storage_type,
                         uint16_t mode, uint64_t *done, uint64_t total, uint32_t *sum);

/* *flag = bit 9 of the flags of the last used entry (0 when none is used). */
int get_no_userdata_flag(const burn_imbr_record *table, int *flag);

/* The length a burner writes: the file length of a gzip item, else the stored length. */
int get_item_file_len(dorvat_thread_para *para, interface_center *center, const char *name, uint64_t *len);
int get_item_info_by_name(dorvat_thread_para *para, interface_center *center, const char *name, item_info *info);

/* Reads one window of the partition's item (decoded) into dst (1024 bytes): 512 bytes at
   offset, 1024 when a chunk header at header_offset (with its 4-byte value) reaches past 512,
   cut at the item's end. */
int m_get_sparse_flag(dorvat_thread_para *para, interface_center *center, void *dst, const plug_para_t *plug,
                      burn_dev *dev, const burn_imbr_partition *part, int index, uint64_t offset,
                      uint64_t header_offset);

/* Command 53 over [start, start + length) bytes of the storage, for a USB record; a serial
   record does nothing. */
int erase_part(burn_dev *dev, uint64_t start, uint64_t length, uint8_t storage_type, uint8_t kind);

/* Transfer mode of a partition: kind (3 and 4 as 1) in the low byte, 0x100 when not formatted. */
uint16_t item_part_mode(uint32_t part_flags, int not_formatted);

/* Erases need ROP version 5: below it the operator is told and the call fails. */
int item_erase_allowed(uint32_t rop_version);
/* One partition that holds an image: a sparse image (checked against room bytes first) through
   the sparse writer, any other item through down_partition_item_to_dev. */
int down_image_partition_to_dev(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, burn_dev *dev,
                                const burn_imbr_partition *part, uint32_t storage_type, uint64_t room, uint64_t *done,
                                uint64_t total, uint32_t sector_size, int not_formatted, uint32_t *sum);
