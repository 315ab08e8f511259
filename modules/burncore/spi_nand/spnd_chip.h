/* SPI-NAND chip data: the records of the chip library item "spnd_lib_item", the working record
   of the chip in use, the chip's configuration file "spnd_cfg.json", the page checks used when a
   raw image is read back, and the check words of boot-stage blocks.

   Every int function returns 0 on success, otherwise the source line of the failed check, and
   logs the failure with its function name and line. */
#pragma once

#include "dorvat_para.h"
#include "plug_cfg.h"

#include <cfgjson_if.h>
#include <if_center.h>

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#define SPND_LIB_ITEM "spnd_lib_item"
#define SPND_CFG_FILE "spnd_cfg.json"
#define SPND_LIB_RECORD_SIZE 1024
#define SPND_CHIP_WORDS 248
#define SPND_CHIP_WORDS_SIZE (SPND_CHIP_WORDS * 4)
#define SPND_NAME_FIELD 30
#define SPND_MODEL_LEN 23

/* Chip words the engine reads itself; the others belong to the device. */
#define SPND_WORD_ID 1
#define SPND_WORD_EXT_ID 2 /* 0: the chip has no extended id */
#define SPND_WORD_OOB_SIZE 15
#define SPND_WORD_PAGE_SIZE 17

/* Page geometry the page checks accept: whole 512-byte sectors, at most 8 of them. */
#define SPND_SECTOR 512
#define SPND_PAGE_MAX 4096
#define SPND_SECTORS_MAX (SPND_PAGE_MAX / SPND_SECTOR)
#define SPND_USER_BYTES 20

/* Target, flags and mode of command 33 for the chip library and translation-layer values. */
#define SPND_TARGET_MEMORY 1
#define SPND_TARGET_NAND 7
#define SPND_DIR_OUT 0
#define SPND_DIR_IN 0x80
#define SPND_MODE_MEMORY 7

#pragma pack(push, 1)
/* One chip of the library; the chip words travel to the device unchanged. */
typedef struct spnd_lib_record {
    uint8_t unused[2];
    char name[SPND_NAME_FIELD];     /* NUL-terminated within the field */
    uint32_t word[SPND_CHIP_WORDS]; /* little-endian */
} spnd_lib_record;

/* The chip in use: the ECC choice and the geometry unpacked from the chip words. */
typedef struct spnd_chip_info {
    uint8_t meta_ecc_lvl;
    uint8_t main_ecc_lvl;
    uint8_t meta_ecc_len;
    uint8_t main_ecc_len;
    uint32_t w32a[12]; /* words 0..11 */
    uint16_t w16[10];  /* words 12..21, low 16 bits */
    uint8_t w8a[4];    /* words 22..25, low 8 bits */
    uint32_t w32b[4];  /* words 26..29 */
    uint8_t w8b[95];   /* words 30..124, low 8 bits */
    uint8_t zero[10];
    uint8_t w8c[7]; /* words 125..131, low 8 bits */
    uint8_t unused[308];
} spnd_chip_info;
#pragma pack(pop)

static_assert(sizeof(spnd_lib_record) == SPND_LIB_RECORD_SIZE && offsetof(spnd_lib_record, name) == 2 &&
                  offsetof(spnd_lib_record, word) == 32,
              "library record of 1024 bytes: name at 2, chip words at 32");
static_assert(sizeof(spnd_chip_info) == 512 && offsetof(spnd_chip_info, w32a) == 4 &&
                  offsetof(spnd_chip_info, w16) == 52 && offsetof(spnd_chip_info, w8a) == 72 &&
                  offsetof(spnd_chip_info, w32b) == 76 && offsetof(spnd_chip_info, w8b) == 92 &&
                  offsetof(spnd_chip_info, zero) == 187 && offsetof(spnd_chip_info, w8c) == 197,
              "working record of 512 bytes");

#define SPND_CHIP_OOB_SIZE(chip) ((chip)->w16[SPND_WORD_OOB_SIZE - 12])
#define SPND_CHIP_PAGE_SIZE(chip) ((chip)->w16[SPND_WORD_PAGE_SIZE - 12])

/* Values of "spnd_cfg.json". */
typedef struct spnd_cfg_info {
    char model[SPND_MODEL_LEN + 1];
    uint32_t max_bad_blk; /* percent */
} spnd_cfg_info;

/* ---- chip library ---- */

/* Chip word index of a record, read little-endian. */
uint32_t spnd_lib_word(const spnd_lib_record *record, int index);
/* 1 when the record serves the device's ids (and carries the model name when one is given). */
int spnd_lib_record_matches(const spnd_lib_record *record, uint32_t id0, uint32_t id1, const char *model);
/* Reads records from file's current place; the first match goes to out. 0 on a match, a line
   number when the file ends without one or holds a trailing partial record. */
int spnd_lib_find(FILE *file, uint32_t id0, uint32_t id1, const char *model, spnd_lib_record *out);
/* Takes "spnd_lib_item" out of the block's package into the work folder, finds the chip in it and
   removes the file again. */
int spnd_lib_search(dorvat_thread_para *para, interface_center *center, uint32_t id0, uint32_t id1, const char *model,
                    spnd_lib_record *out);

/* Unpacks the chip words into the geometry of chip (the ECC fields are left as they are). */
int fill_spnd_chip_info(const spnd_lib_record *record, spnd_chip_info *chip);
/* Finds the chip (with model when not NULL) and fills chip, then chooses its ECC layout. */
int get_spnd_lib_param(dorvat_thread_para *para, interface_center *center, spnd_chip_info *chip, uint32_t id0,
                       uint32_t id1, const char *model);
/* Finds the chip and writes its chip words to the plug record's spnd_lib_addr. */
int down_spnd_lib(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                  uint32_t id0, uint32_t id1);

/* ---- configuration ---- */

int get_spnd_para(const cfgjson_if *json, cfgjson_config *handle, spnd_cfg_info *out);
/* Opens "spnd_cfg.json" through the center's cfgjson and reads it into out. */
int get_spnd_cfg(interface_center *center, spnd_cfg_info *out);

/* ---- page checks ---- */

int bit_count_u32(uint32_t value);
/* Differing bits over the first len / 4 words. */
int count_diff_bits(const void *a, const void *b, uint32_t len);
/* 1 when any of the first len / 4 words is not 0xFFFFFFFF (an erased page reads all 0xFF). */
int is_page_written(const void *page, uint32_t len);
/* Chooses the strongest main ECC, then meta ECC, that fits the chip's spare area. */
int calc_spnd_ecc_layout(spnd_chip_info *chip);
/* Compares a page read back with its reference (page size + OOB size bytes each), sector by
   sector and the user bytes with the meta ECC; 1 when a count exceeds threshold (or the chip's
   geometry cannot be checked), else 0. */
int count_page_bit_flips(const spnd_chip_info *chip, const void *read, const void *ref, uint32_t threshold);

/* ---- check words ---- */

#define SPND_CHECK_SEED 0x12345678u
/* The SPI-NAND parameter block's check word (word 2) over len bytes, stored into the block. */
int get_check_data_for_spnd(void *param_buf, uint32_t len);
/* A boot file's check word (word 3), stored; check_data compares it and leaves the seed there. */
int get_check_data(void *pboot_file, uint32_t len);
int check_data(void *pboot_file, uint32_t len);
