/* The plug para record: device memory addresses and transfer sizes of the chip, read from the
   package's "plug_cfg" JSON item, section "map". */
#pragma once

#include <cfgjson_if.h>
#include <if_center.h>
#include <rotcodec_if.h>

#include <stddef.h>
#include <stdint.h>

#define PLUG_CFG_SECTION "map"
#define PLUG_CFG_ITEM "plug_cfg"

/* Every field is a u32 read with GetKeyNumber; fields without a key are never filled. */
typedef struct plug_para_t {
    uint32_t unused0;
    uint32_t unused4;
    uint32_t pol_xfer_len; /* largest loader-stage transfer */
    uint32_t cfg_addr;     /* device address of the DRAM and CPU parameters */
    uint32_t pol_fin_addr; /* loader-stage run flag */
    uint32_t pol_fin_magic;
    uint32_t pom_xfer_len;  /* largest main-stage transfer */
    uint32_t pot_para_addr; /* main-stage run flag */
    uint32_t pot_para_magic;
    uint32_t pod_dwn_addr;  /* where device option programs go */
    uint32_t imbr_dwn_addr; /* optional from here on */
    uint32_t spnd_lib_addr;
    uint32_t spnd_nftl_addr;
    uint32_t spnd_param_addr;
    uint32_t spnd_nftl_start;
    uint32_t dram_id_addr; /* 0: the device has no DRAM id word */
    uint32_t pmc_lock_key; /* the chip's 12-bit write key of the lock-control register */
    uint32_t unused68;
    uint32_t unused72;
    uint32_t pmc_sys_stat_addr;
    uint32_t pmc_lock_ctl_addr;
    uint32_t net_spnd_param_offset;
    uint32_t net_dram_base;
    uint32_t net_imbr_offset;
    uint32_t net_raw_rsvd_offset;
    uint32_t net_lib_offset;
    uint32_t net_nftl_param_offset;
    uint32_t misc_cfg_val;
    uint32_t nor_param_offset;
    uint32_t boot_param_offset;
    uint32_t opt_param_offset;
    uint32_t sys_param_offset;
    uint32_t spnddrv_dwn_addr;
} plug_para_t;

static_assert(sizeof(plug_para_t) == 132, "33 words");
static_assert(offsetof(plug_para_t, pol_xfer_len) == 8 && offsetof(plug_para_t, pod_dwn_addr) == 36 &&
                  offsetof(plug_para_t, imbr_dwn_addr) == 40 && offsetof(plug_para_t, dram_id_addr) == 60 &&
                  offsetof(plug_para_t, pmc_sys_stat_addr) == 76 && offsetof(plug_para_t, misc_cfg_val) == 108 &&
                  offsetof(plug_para_t, spnddrv_dwn_addr) == 128,
              "plug para field offsets");

/* Opens the JSON file at path through the center's cfgjson, fills out (required keys first; the
   first missing one fails, a missing optional key leaves its field 0) and closes it. codec must
   be given and is not used. 0, or a line number. */
int Get_Plug_Cfg(interface_center *center, const rotcodec_if *codec, plug_para_t *out, const char *path);

/* Reads the keys of section "map" from an opened file into out. 0, or a line number when a
   required key is missing. get_plug_para does the same. */
int fill_plug_cfg(const cfgjson_if *json, cfgjson_config *handle, plug_para_t *out);
int get_plug_para(const cfgjson_if *json, cfgjson_config *handle, plug_para_t *out);

/* Logs eleven fields of the record. */
void dump_plug_para(const plug_para_t *plug);
