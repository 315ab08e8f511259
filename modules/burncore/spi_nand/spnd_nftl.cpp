// The translation-layer values of an SPI-NAND: NFTL start, raw reserved length and the "SPND"
// parameters that the device receives before the burn.
#include "spnd_nftl.h"

#include "burn_cmd.h"
#include "param_cfg.h"
#include "pkg_access.h"
#include "spnd_chip.h"
#include "storage_types.h"
#include "sys_para.h"

#include <module_common.h>

#include <stdio.h>
#include <string.h>

// Works out where the translation layer of an SPI-NAND starts and sends the device what it needs
// to know about it. The start comes from the partition record, the parameters from the "SPND"
// section of a param_cfg file, either the work folder's or a platform folder's. Both senders and
// the version query read that section through read_spnd_nftl_param, which strips the header, so
// they see the same body.
static int failed(const char *func, int line, int ret) {
    LogPrint("err: %s %d ret %d\n", func, line, ret);
    return line;
}

// GPT area length: word 1 of the "SYS" group, word 2 of the built-in row.
static uint32_t spnd_gpt_len(dorvat_thread_para *para, interface_center *center) {
    mbr_para_t *sys = NULL;
    // The package's own configuration goes first. Without para or center, or when the group can't
    // be had, the built-in row and then the constant step in, so the caller gets a length in every
    // case.
    if (para != NULL && center != NULL && get_mbr_para(para, center, STORAGE_SPI_NAND, &sys) == 0 && sys != NULL)
        return sys->word[1];
    const mbr_para_t *row = NULL;
    if (get_mbr_item(STORAGE_SPI_NAND, &row) == 0 && row != NULL) return row->word[2];
    return SPND_GPT_LEN_DEFAULT;
}

int get_spnd_raw_rsvd_len(dorvat_thread_para *para, interface_center *center, const burn_imbr_record *record,
                          uint32_t *len) {
    if (record == NULL || len == NULL) return failed(__func__, __LINE__, __LINE__);
    // start stays 0 if the call finds no NFTL area, and the length is then 0 too. Otherwise the
    // GPT length comes off: start 8192 with a GPT of 32 sectors gives 8160.
    uint32_t start = 0;
    get_nftl_start(record, &start);
    *len = start == 0 ? 0 : start - spnd_gpt_len(para, center);
    LogPrint("INFO: %s %d nftl_start 0x%x raw_rsvd_len 0x%x\n", __func__, __LINE__, start, *len);
    return 0;
}

int check_imbr_mtd(const burn_imbr_record *record, int *flag) {
    if (record == NULL || flag == NULL) return failed(__func__, __LINE__, __LINE__);
    *flag = 1;
    for (int i = 0; i < imbr_entry_count(record); ++i) {
        const burn_imbr_partition *part = imbr_partition(record, i);
        // The first unused entry ends the table, so used entries must stand together from index 0.
        // An empty table leaves the flag at 1.
        if (part->in_use == 0) break;
        if (IMBR_KIND(part->flags) == IMBR_KIND_NFTL) {
            *flag = 0;
            break;
        }
    }
    return 0;
}

int read_spnd_nftl_param(dorvat_thread_para *para, interface_center *center, const char *path, uint8_t *body,
                         uint32_t *body_len) {
    if (center == NULL || path == NULL || body == NULL || body_len == NULL) return failed(__func__, __LINE__, __LINE__);
    uint8_t record[SPND_NFTL_PARAM_BUFFER];
    // Preset to 0 so that a section the call doesn't find is caught by the length test below.
    int length = 0;
    int ret = GetParamByName(para, center, SPND_PARAM_SECTION, record, sizeof record, &length, path);
    if (ret != 0) return failed(__func__, __LINE__, ret);
    // An absent section leaves the length 0; a record without a body has nothing to send.
    if (length <= SPND_PARAM_HEADER) {
        // A length of 16 is the bare header and is refused, 17 gives a body of one byte, and a
        // full record of 1040 gives 1024.
        LogPrint("err: %s %d no %s parameters in %s (len %d)\n", __func__, __LINE__, SPND_PARAM_SECTION, path, length);
        return failed(__func__, __LINE__, __LINE__);
    }
    *body_len = (uint32_t)length - SPND_PARAM_HEADER;
    memcpy(body, record + SPND_PARAM_HEADER, *body_len);
    return 0;
}

// Leaves plug and dev unchecked, as both callers have tested them before.
static int send_nftl_param(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                           const char *path) {
    uint8_t body[SPND_NFTL_PARAM_BUFFER];
    uint32_t len = 0;
    int ret = read_spnd_nftl_param(para, center, path, body, &len);
    if (ret != 0) return failed(__func__, __LINE__, ret);
    // The header stays behind, so the first word to arrive at spnd_nftl_addr is the one
    // get_spnd_param_ver reports.
    ret = pom_cmd_xfer(dev, body, plug->spnd_nftl_addr, 0, len, 0, SPND_TARGET_MEMORY, SPND_DIR_OUT, SPND_MODE_MEMORY,
                       plug->pom_xfer_len);
    if (ret != 0) return failed(__func__, __LINE__, ret);
    return 0;
}

int down_spnd_nftl_param(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev) {
    if (para == NULL || center == NULL || plug == NULL || dev == NULL) return failed(__func__, __LINE__, __LINE__);
    char path[MAX_PATH];
    if (pkg_item_path(para->WorkDir, PARAM_CFG_ITEM, path) != 0) return failed(__func__, __LINE__, __LINE__);
    int ret = send_nftl_param(para, center, plug, dev, path);
    return ret == 0 ? 0 : failed(__func__, __LINE__, ret);
}

int down_spnd_nftl_param_plat(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug,
                              burn_dev *dev, const char *dir) {
    if (para == NULL || center == NULL || plug == NULL || dev == NULL || dir == NULL)
        return failed(__func__, __LINE__, __LINE__);
    char path[MAX_PATH];
    int n = snprintf(path, sizeof path, "%s\\platform\\%s", dir, "param.json");
    // snprintf returns the length it needed, so a value of sizeof path or more means a cut-off
    // path, which could name another file.
    if (n < 0 || n >= (int)sizeof path) return failed(__func__, __LINE__, __LINE__);
    int ret = send_nftl_param(para, center, plug, dev, path);
    return ret == 0 ? 0 : failed(__func__, __LINE__, ret);
}

int get_spnd_param_ver(dorvat_thread_para *para, interface_center *center, uint32_t *version) {
    if (para == NULL || center == NULL || version == NULL) return failed(__func__, __LINE__, __LINE__);
    char path[MAX_PATH];
    if (pkg_item_path(para->WorkDir, PARAM_CFG_ITEM, path) != 0) return failed(__func__, __LINE__, __LINE__);
    uint8_t body[SPND_NFTL_PARAM_BUFFER];
    uint32_t len = 0;
    int ret = read_spnd_nftl_param(para, center, path, body, &len);
    if (ret != 0) return failed(__func__, __LINE__, ret);
    // read_spnd_nftl_param accepts bodies from one byte up, so the version word needs its own
    // length check. A shorter body leaves *version untouched.
    if (len < 4) return failed(__func__, __LINE__, __LINE__);
    memcpy(version, body, 4);
    LogPrint("INFO: spi nand param ver = %d\n", (int)*version);
    return 0;
}

int down_spnd_nftl_start(burn_dev *dev, const plug_para_t *plug, const burn_imbr_record *record) {
    if (dev == NULL || plug == NULL || record == NULL) return failed(__func__, __LINE__, __LINE__);
    // start is preset to 0, so a layout without translation-layer partitions still sends a
    // complete block, with the magic and a start of 0.
    spnd_nftl_start_block block = {plug->pot_para_magic, 0};
    get_nftl_start(record, &block.start);
    int ret = cmd_pom_xfer(dev, &block, plug->spnd_nftl_start, sizeof block, SPND_TARGET_MEMORY, SPND_DIR_OUT,
                           SPND_MODE_MEMORY);
    if (ret != 0) return failed(__func__, __LINE__, ret);
    return 0;
}
