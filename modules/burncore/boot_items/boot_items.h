/* The main stage's own items beside the firmware partitions: the copies of the boot stages
   "prevoke_item" and "tailgon_item", the GPT with its protective MBR, the partition table, the
   identity data and the SPI-NAND driver in device memory.

   Results are 0 or the source line of the failure, logged; the flow maps every failure to its
   message. */
#pragma once

#include "dorvat_para.h"
#include "imbr_record.h"
#include "param_cfg.h"
#include "plug_cfg.h"

#include <if_center.h>

#include <stdint.h>

#define PREVOKE_ITEM "prevoke_item"
#define TAILGON_ITEM "tailgon_item"
#define ID_DATA_ITEM "id_data_item"
#define BURN_GPT_IMAGE 16384u

/* Boot-stage placement of a storage type, in 512-byte sectors: the "SYS" group of param_cfg, or
   the built-in default row. */
typedef struct boot_placement {
    uint32_t gpt_start;
    uint32_t gpt_len;
    uint32_t prevoke_start;
    uint32_t prevoke_step;
    uint32_t prevoke_copies;
    uint32_t tailgon_start;
    uint32_t tailgon_align;
    uint32_t tailgon_copies;
} boot_placement;

/* 0, or a line number when neither source has the type. */
int get_boot_placement(dorvat_thread_para *para, interface_center *center, uint32_t storage_type, boot_placement *out);

/* Every copy of "prevoke_item" (one copy in pieces of 0xC000 bytes on SPI-NAND version 1). */
int pom_down_prevoke(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, burn_dev *dev,
                     uint32_t storage_type, uint64_t *done, uint64_t total, uint8_t spnd_ver);
/* Every copy of "tailgon_item", at the item's size rounded up to the alignment step. */
int pom_down_tailgon_pkg(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, burn_dev *dev,
                         uint32_t storage_type, uint64_t *done, uint64_t total);
/* The protective MBR and the primary GPT at the storage type's GPT area (no backup copy).
   capacity in sectors of sector_size. */
int pom_down_efi(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, const cfg_para_t *cfg,
                 burn_dev *dev, const burn_imbr_record *table, uint32_t storage_type, uint32_t capacity,
                 uint32_t sector_size);
/* The GPT image of pom_down_efi, built into buf (BURN_GPT_IMAGE bytes) without writing it. */
int build_efi_image(const cfg_para_t *cfg, const burn_imbr_record *table, uint32_t capacity, uint32_t sector_size,
                    uint8_t *buf);

/* The 1024-byte table into device memory at imbr_dwn_addr. */
int pom_down_imbr(const plug_para_t *plug, burn_dev *dev, const burn_imbr_record *table);
/* The identity data file (up to 512 bytes, decoded with parameter 15) into device memory at
   imbr_dwn_addr. */
int pom_down_id_data(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                     const char *path);
/* The extern SPI-NAND driver file into device memory at spnddrv_dwn_addr. */
int pom_down_spnddrv(const plug_para_t *plug, burn_dev *dev, const char *path);
