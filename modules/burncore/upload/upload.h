/* Firmware dumps: the main stage prepares the device as for a burn, then reads ranges of its
   storage back and writes each range unchanged into "<WorkDir>/<name>.ulf".

   Every int result is 0 on success, otherwise the source line where the failure was found. */
#pragma once

#include "dorvat_para.h"
#include "imbr_record.h"
#include "plug_cfg.h"

#include <if_center.h>

#include <stdint.h>

#define UPLOAD_PREVOKE_SECTORS 380
#define UPLOAD_TAILGON_SECTORS 4096

/* Every partition, the boot item copies and (SPI-NAND with translation-layer partitions) the EFI
   area (dump selector 1). */
int DorvatUploadFromDev(dorvat_thread_para *para, interface_center *center);
/* The whole storage as "disk.ulf" (dump selector 2). */
int DorvatUploadFromDisk(dorvat_thread_para *para, interface_center *center);

/* One range of start and length sectors into name.ulf, with progress over the range. */
int save_to_file_from_dev(dorvat_thread_para *para, burn_dev *dev, const plug_para_t *plug, uint64_t start,
                          uint64_t sectors, const char *name, uint32_t storage_type, uint16_t mode);
/* One partition into name.ulf, with progress over the whole dump (total bytes, done before). */
int upload_partition_item_from_dev(dorvat_thread_para *para, burn_dev *dev, const plug_para_t *plug, uint64_t start,
                                   uint64_t sectors, const char *name, uint32_t storage_type, uint64_t total,
                                   uint64_t done_before, uint32_t flags);
/* As many bytes as the package item's stored length, from start, into item_name.ulf. */
int upload_pkg_item_from_dev(dorvat_thread_para *para, interface_center *center, burn_dev *dev, const plug_para_t *plug,
                             uint32_t start, int enable, const char *item_name, uint32_t storage_type, uint16_t mode);

int pom_upload_pkg_fw(dorvat_thread_para *para, interface_center *center, burn_dev *dev, const plug_para_t *plug,
                      const burn_imbr_record *record, uint32_t storage_type);
int pom_upload_prevoke(dorvat_thread_para *para, interface_center *center, burn_dev *dev, const plug_para_t *plug,
                       uint32_t storage_type);
int pom_upload_tailgon(dorvat_thread_para *para, interface_center *center, burn_dev *dev, const plug_para_t *plug,
                       uint32_t storage_type);
int pom_upload_efi(dorvat_thread_para *para, interface_center *center, burn_dev *dev, const plug_para_t *plug,
                   uint32_t storage_type);
/* The EFI area of the built-in defaults row into EMBR.ulf. */
int pom_upload_embr(dorvat_thread_para *para, burn_dev *dev, const plug_para_t *plug, uint32_t storage_type);
int pom_upload_total_disk(dorvat_thread_para *para, burn_dev *dev, const plug_para_t *plug, uint32_t storage_type,
                          uint32_t capacity);
