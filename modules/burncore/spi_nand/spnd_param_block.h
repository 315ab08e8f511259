/* The device's SPI-NAND parameter block: copied from device memory into a file with its check
   word repaired, and stored from that file into every prevoke copy on the NAND.

   Every function returns 0 on success, otherwise the source line of the failed check, and logs
   the failure with its function name and line. */
#pragma once

#include "dorvat_para.h"
#include "plug_cfg.h"

#include <if_center.h>
#include <pkgread_if.h>

#include <stdint.h>
#include <stdio.h>

#define SPND_PARAM_MAGIC 0x690F5A1Eu
#define SPND_PARAM_HEADER_LEN 12
/* Largest block taken from the device: its length word comes from device memory. */
#define SPND_PARAM_BLOCK_MAX (1u << 20)
#define SPND_PREVOKE_ITEM "prevoke_item"
#define SPND_PREVOKE_HEAD 64
#define SPND_PREVOKE_PARAM_OFFSET 56 /* u16: sector of the block inside a prevoke copy */

#pragma pack(push, 1)
typedef struct spnd_param_block {
    uint32_t magic;
    uint32_t total_len; /* header included */
    uint32_t check;     /* seeded word sum of the whole block */
} spnd_param_block;
#pragma pack(pop)
static_assert(sizeof(spnd_param_block) == SPND_PARAM_HEADER_LEN, "magic, length, check word");

/* The block's file read back into buf (total bytes), its magic checked, and its header rewritten
   with the check word repaired. 0, or the line (logged). */
int spnd_param_file_repair(uint8_t *buf, uint32_t total, FILE *file);
/* Reads the block at the plug record's spnd_param_addr into a new file at path. */
int upload_spnd_param(dorvat_thread_para *para, burn_dev *dev, const plug_para_t *plug, const char *path);
/* The u16 at byte 56 of the package's "prevoke_item" (taken out into the work folder and removed). */
int get_spnd_param_offset(dorvat_thread_para *para, interface_center *center, pkg_handle *handle, uint32_t *offset);
/* Writes the file at path into every prevoke copy of the SPI-NAND partition defaults. */
int down_spnd_param_to_dev(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                           pkg_handle *handle, const char *path);

/* Writes len bytes of buf into a new file at path. */
int save_buf_to_file(const void *buf, uint32_t len, const char *path);
/* Reads [address, address + len) of device memory in pieces of pom_xfer_len into a new file at
   path; flag 0 fails. */
int save_to_file_from_dram(int flag, burn_dev *dev, const plug_para_t *plug, uint32_t address, uint32_t len,
                           const char *path);
