/* The network burn: a whole package burnt into a device reached over the network transport. It
   follows the main-stage burn (same items, partition table and storage formats) but every write
   goes through net_cmd_xfer, the storage facts come from the device's information record, and
   there is no watchdog, no device option program, no security step and no verification.

   Every int result is 0 on success, otherwise the source line of the failure, logged. */
#pragma once

#include "burn_net.h"
#include "dorvat_para.h"
#include "imbr_record.h"
#include "param_cfg.h"
#include "plug_cfg.h"
#include "spnd_chip.h"

#include <if_center.h>
#include <pkgread_if.h>

#include <stdint.h>

/* Network command 2's target for device memory and the mode that goes with it. */
#define NET_TARGET_MEMORY 1
#define NET_MODE_MEMORY 7

/* What the writers share during one network burn. */
typedef struct net_burn_ctx {
    dorvat_thread_para *para; /* the flow's working copy */
    interface_center *center;
    const plug_para_t *plug;
    net_dev *dev;
    net_dev_info info; /* the device's information record */
    uint32_t storage_type;
    uint32_t capacity; /* in sectors of sector_size */
    uint32_t sector_size;
    uint64_t done;  /* bytes written so far by the firmware and boot-copy writers */
    uint64_t total; /* bytes they will write */
} net_burn_ctx;

/* The flow of mode 4: the device record of para->dev carries the network record. Sends its
   messages to the tool's window; 0 after the success message. */
int dorvat_net_down_pkg(dorvat_thread_para *para, interface_center *center);

/* len bytes at address in pieces of at most piece bytes, through the command layer. */
int net_cmd_xfer(net_dev *dev, void *buf, uint64_t address, uint64_t len, uint8_t target, uint8_t flags, uint16_t mode,
                 uint32_t piece);
int storage_init(net_dev *dev, uint32_t storage_type);
int format_net_storage(net_dev *dev, uint32_t storage_type);

/* The progress value after done of total bytes: done / (total / 99), the divisor at least 1, at
   most 99. */
unsigned net_progress_value(uint64_t done, uint64_t total);

/* count 512-byte sectors of buf at sector start of the storage. */
int net_down_data_to_dev(const net_burn_ctx *ctx, void *buf, uint32_t start, uint32_t count);
/* The partition table into device memory (skipped when the plug record has no offset for it). */
int net_down_imbr(const net_burn_ctx *ctx, const burn_imbr_record *table);
/* Every used entry with an image, in table order. */
int net_down_pkg_fw(net_burn_ctx *ctx, const burn_imbr_record *table);
int net_down_partition_item_to_dev(net_burn_ctx *ctx, const burn_imbr_partition *part, uint32_t raw_rsvd);
/* A whole item at sector start; limit in sectors (0: none). */
int net_down_pkg_item_to_dev(net_burn_ctx *ctx, uint64_t start, uint64_t limit, const char *item_name, uint16_t mode);
int net_down_prevoke(net_burn_ctx *ctx);
int net_down_tailgon(net_burn_ctx *ctx);
/* The protective MBR and the GPT at the storage type's GPT area. cfg is "prv_cfg". */
int net_down_efi(const net_burn_ctx *ctx, const cfg_para_t *cfg, const burn_imbr_record *table);
/* The GPT image with the stretched entry ending 6 sectors short of the storage's end. */
int build_net_efi_image(const cfg_para_t *cfg, const burn_imbr_record *table, uint32_t capacity, uint32_t sector_size,
                        uint8_t *buf);

/* A device memory write read back and compared by check code, up to five times; a failing
   transfer ends it at once. */
int net_verified_write(const net_burn_ctx *ctx, void *buf, uint64_t address, uint32_t len, uint8_t target,
                       uint16_t mode);
/* {pot_para_magic, the NFTL start, the byte address past the prevoke copies} to the device. */
int net_down_spnd_nftl_start_raw_rsvd(const net_burn_ctx *ctx, const burn_imbr_record *table);
/* The device's SPI-NAND parameter block (at most 1024 bytes) into a new file at path, with its
   check word repaired. */
int net_upload_spnd_param(const net_burn_ctx *ctx, const char *path);
/* 1 when a chip library record serves the device's ids: with a second id in the record, the first
   id equal and the second equal to the device's or to its low 24, 16 or 8 bits; without one, the
   first id equal to the device's or to its low 24 or 16 bits. */
int net_spnd_lib_matches(const spnd_lib_record *record, uint32_t id0, uint32_t id1);
/* The device's chip record of "spnd_lib_item", all 1024 bytes, into device memory (checked). */
int net_down_spnd_lib(const net_burn_ctx *ctx);
/* The "SPND" record of the work folder's param_cfg in 1040 zero-filled bytes into device memory
   (checked). */
int net_down_spnd_nftl_param(const net_burn_ctx *ctx);
/* The SPI-NAND GPT image in the NFTL area (page sectors of sector_size). */
int net_down_efi_for_spnd(const net_burn_ctx *ctx, const cfg_para_t *cfg, const burn_imbr_record *table);
/* The parameter block file at path into every prevoke copy on the NAND, each piece checked. */
int net_down_spnd_param_to_dev(const net_burn_ctx *ctx, pkg_handle *handle, const char *path);
