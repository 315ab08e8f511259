/* The translation-layer (NFTL) side of an SPI-NAND: where its area starts behind the raw
   partitions, the raw reserved length that shifts its partitions, and the values the device
   receives before the burn (the chip's NFTL parameters and the NFTL start).

   Every int function returns 0 on success, otherwise the source line of the failed check, and
   logs the failure with its function name and line. */
#pragma once

#include "dorvat_para.h"
#include "imbr_record.h"
#include "plug_cfg.h"

#include <if_center.h>

#include <stdint.h>

#define SPND_PARAM_SECTION "SPND"
/* The "SPND" record with its 16-byte header. */
#define SPND_NFTL_PARAM_BUFFER 1040
#define SPND_PARAM_HEADER 16
/* GPT length of the translation-layer area when the partition defaults give none. */
#define SPND_GPT_LEN_DEFAULT 32

/* A block of the plug record's NFTL start address: the run-flag magic and the start sector. */
#pragma pack(push, 1)
typedef struct spnd_nftl_start_block {
    uint32_t magic;
    uint32_t start;
} spnd_nftl_start_block;
#pragma pack(pop)
static_assert(sizeof(spnd_nftl_start_block) == 8, "magic and start");

/* NFTL start minus the GPT length of the SPI-NAND partition defaults ("SYS" of param_cfg, else
   the built-in row); 0 without translation-layer partitions. */
int get_spnd_raw_rsvd_len(dorvat_thread_para *para, interface_center *center, const burn_imbr_record *record,
                          uint32_t *len);
/* *flag = 0 when a used partition is of the translation-layer kind, 1 for a raw-only layout. */
int check_imbr_mtd(const burn_imbr_record *record, int *flag);

/* The body of the "SPND" record of the param_cfg file at path into body (SPND_NFTL_PARAM_BUFFER
   bytes); *body_len gets its length. A missing or empty record fails. */
int read_spnd_nftl_param(dorvat_thread_para *para, interface_center *center, const char *path, uint8_t *body,
                         uint32_t *body_len);
/* The body of the work folder's "param_cfg" "SPND" record to the plug record's spnd_nftl_addr. */
int down_spnd_nftl_param(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev);
/* The same from "<dir>\platform\param.json". */
int down_spnd_nftl_param_plat(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug,
                              burn_dev *dev, const char *dir);
/* The first word of the work folder's "SPND" body: the SPI-NAND parameter version. */
int get_spnd_param_ver(dorvat_thread_para *para, interface_center *center, uint32_t *version);
/* Sends {pot_para_magic, NFTL start} to the plug record's spnd_nftl_start. */
int down_spnd_nftl_start(burn_dev *dev, const plug_para_t *plug, const burn_imbr_record *record);
