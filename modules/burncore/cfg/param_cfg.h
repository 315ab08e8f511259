/* The parameter records of the package's "param_cfg" item (converted by parmjson) and the
   408-byte area cfg_para_t that keeps the ones the engine knows by type. */
#pragma once

#include "dorvat_para.h"

#include <cfgjson_if.h>
#include <if_center.h>
#include <param_records.h>
#include <pkgread_if.h>

#include <stddef.h>
#include <stdint.h>

#define PARAM_CFG_ITEM "param_cfg"
/* Converted records of one param_cfg are bounded by this buffer. */
#define PARAM_CFG_BUFFER 8192

/* "OPT": p2 bits 2..4 product-file kind, p3 dump selector, p4 bit 1 no user data, p5 DRAM
   set-up program. */
typedef struct opera_para_t {
    param_record hdr;
    uint32_t p[8];
} opera_para_t;

typedef struct dram_para_t {
    param_record hdr;
    uint32_t p[32];
} dram_para_t;

typedef struct cpu_para_t {
    param_record hdr;
    uint32_t p[4];
} cpu_para_t;

/* "SYS": four partition-default records of ten values (storage types 7, 6, 3/4, 2). */
typedef struct sys_para_t {
    param_record hdr;
    uint32_t p[40];
} sys_para_t;

/* Layout of the data item "prv_cfg". */
typedef struct cfg_para_t {
    uint8_t unused[8];
    opera_para_t opera_para;
    dram_para_t dram_para;
    cpu_para_t cpu_para;
    sys_para_t sys_para;
} cfg_para_t;

static_assert(sizeof(opera_para_t) == 48 && sizeof(dram_para_t) == 144 && sizeof(cpu_para_t) == 32 &&
                  sizeof(sys_para_t) == 176,
              "record sizes with their 16-byte headers");
static_assert(sizeof(cfg_para_t) == 408, "cfg_para_t is 408 bytes");
static_assert(offsetof(cfg_para_t, opera_para) == 8 && offsetof(cfg_para_t, dram_para) == 56 &&
                  offsetof(cfg_para_t, cpu_para) == 200 && offsetof(cfg_para_t, sys_para) == 232,
              "cfg_para_t offsets");

/* Values of the "OPT" record by index. */
#define OPT_PRODUCT_KIND 2  /* bits 2..4 */
#define OPT_DUMP_SELECTOR 3 /* 0 burn, 1 dump from the device, 2 dump from a disk */
#define OPT_NO_USERDATA 4   /* bit 1 */
#define OPT_DRAM_SETUP 5    /* 1: run the DRAM set-up program */

/* Converts the param_cfg file at path with the center's parmjson and copies the record called
   section (header and values) into out, which holds out_capacity bytes; *out_len gets its
   length. A section the file does not hold is success with out and *out_len unchanged (callers
   preset *out_len to 0). para is not used. 0, or a line number (no file, no module, a record
   larger than out_capacity). */
int GetParamByName(dorvat_thread_para *para, interface_center *center, const char *section, void *out, int out_capacity,
                   int *out_len, const char *path);

/* JSON form of "OPT": keys "format_flag" and "next_step" into bytes 24 and 28 of cfg. */
int fill_cfg_para(const cfgjson_if *json, cfgjson_config *handle, cfg_para_t *cfg);
int get_opera_para(const cfgjson_if *json, cfgjson_config *handle, cfg_para_t *cfg);
int pol_get_cfg_para(const cfgjson_if *json, cfgjson_config *handle, cfg_para_t *cfg);
int pom_get_cfg_para(const cfgjson_if *json, cfgjson_config *handle, cfg_para_t *cfg);

/* Takes "param_cfg" out of the opened package into the file at path, reads its "OPT" record into
   out (zeroed first; stays zero when the section is absent) and removes the file. Uses the
   center's pkgread, rotcodec and parmjson. 0, or a line number. */
int get_pkg_opera_para(dorvat_thread_para *para, interface_center *center, pkg_handle *handle, const char *path,
                       opera_para_t *out);
