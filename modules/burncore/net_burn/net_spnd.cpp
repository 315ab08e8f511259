// The network burn's SPI-NAND helpers in device memory: writes checked by reading them back, the
// translation layer's start block and the parameter block taken from the device into a work file.
#include "net_burn.h"

#include "boot_items.h"
#include "burn_modules.h"
#include "burn_uart.h"
#include "gpt.h"
#include "pkg_access.h"
#include "spnd_burn.h"
#include "spnd_chip.h"
#include "spnd_nftl.h"
#include "spnd_param_block.h"
#include "storage_types.h"

#include <module_common.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Moves the SPI-NAND records of a network burn between the PC and the device. The chip record, the
// translation layer's parameters and its start block go into device memory, each at net_dram_base
// plus its own offset from the plug record, and are checked by net_verified_write. The parameter
// block first comes from the device into a work file, from which it is then written into the
// prevoke copies on the NAND. Ids, capacity and sector size come from the context, which the flow
// must have filled before.
#define VERIFY_TRIES 5
#define SPND_PARAM_READ_LEN 1024u

static int failed(const char *func, int line) {
    LogPrint("Err: %s %d\n", func, line);
    return line;
}

// The check code of buf is taken once; each round writes buf, reads the same range into back and
// compares the codes, not the bytes. Address, target and mode are the same both ways, and the
// direction flag tells the two transfers apart.
int net_verified_write(const net_burn_ctx *ctx, void *buf, uint64_t address, uint32_t len, uint8_t target,
                       uint16_t mode) {
    if (ctx == NULL || buf == NULL || len == 0) return failed(__func__, __LINE__);
    uint8_t *back = (uint8_t *)malloc(len);
    if (back == NULL) return failed(__func__, __LINE__);
    const uint32_t written_code = net_cal_check_code(buf, len);
    // Non-zero from the start, so running out of rounds without a match is a failure.
    int line = __LINE__;
    for (int i = 0; i < VERIFY_TRIES; ++i) {
        if (net_cmd_xfer(ctx->dev, buf, address, len, target, 0, mode, fifo_cnt) != 0 ||
            net_cmd_xfer(ctx->dev, back, address, len, target, BURN_CBW_DIR_IN, mode, fifo_cnt) != 0) {
            line = __LINE__;
            break;
        }
        const uint32_t read_code = net_cal_check_code(back, len);
        if (read_code == written_code) {
            line = 0;
            break;
        }
        LogPrint("Err: %s %d check_code_read 0x%x checkcode_write 0x%x\n", __func__, __LINE__, read_code, written_code);
    }
    free(back);
    if (line != 0) LogPrint("Err: %s %d ret %d addr 0x%llx\n", __func__, __LINE__, line, (unsigned long long)address);
    return line;
}

int net_down_spnd_nftl_start_raw_rsvd(const net_burn_ctx *ctx, const burn_imbr_record *table) {
    if (ctx == NULL || table == NULL) return failed(__func__, __LINE__);
    boot_placement place;
    if (get_boot_placement(ctx->para, ctx->center, STORAGE_SPI_NAND, &place) != 0) return failed(__func__, __LINE__);
    uint32_t nftl_start = 0;
    if (get_nftl_start(table, &nftl_start) != 0) return failed(__func__, __LINE__);
    // The placement is counted in 512-byte sectors. With 4 copies, a step of 512 and a start of 1
    // the third word is (4 * 512 + 1) * 512 = 1049088. It is worked out in 64 bits and then cut to
    // the 32-bit word.
    uint32_t block[3] = {
        ctx->plug->pot_para_magic, nftl_start,
        (uint32_t)(((uint64_t)place.prevoke_copies * place.prevoke_step + place.prevoke_start) * IMBR_SECTOR)};
    const uint64_t address = (uint64_t)ctx->plug->net_dram_base + ctx->plug->net_raw_rsvd_offset;
    if (net_verified_write(ctx, block, address, sizeof block, NET_TARGET_MEMORY, NET_MODE_MEMORY) != 0)
        return failed(__func__, __LINE__);
    return 0;
}

int net_upload_spnd_param(const net_burn_ctx *ctx, const char *path) {
    if (ctx == NULL || path == NULL) return failed(__func__, __LINE__);
    uint8_t *buf = (uint8_t *)calloc(1, SPND_PARAM_READ_LEN);
    if (buf == NULL) return failed(__func__, __LINE__);
    const uint64_t address = (uint64_t)ctx->plug->net_dram_base + ctx->plug->net_spnd_param_offset;
    int line = 0;
    spnd_param_block head;
    if (net_cmd_xfer(ctx->dev, buf, address, SPND_PARAM_READ_LEN, NET_TARGET_MEMORY, BURN_CBW_DIR_IN, NET_MODE_MEMORY,
                     fifo_cnt) != 0) {
        line = __LINE__;
    } else {
        memcpy(&head, buf, sizeof head);
        if (head.magic != SPND_PARAM_MAGIC) {
            LogPrint("err: error magic 0x%x\n", head.magic);
            line = __LINE__;
        } else if (head.total_len < SPND_PARAM_HEADER_LEN || head.total_len > SPND_PARAM_READ_LEN) {
            // Only what was read can go into the file.
            LogPrint("err: %s %d param len 0x%x\n", __func__, __LINE__, head.total_len);
            line = __LINE__;
        } else if (save_buf_to_file(buf, head.total_len, path) != 0) {
            line = __LINE__;
        }
    }
    if (line == 0) {
        // The file as stored: its magic again, then the header with its check word repaired.
        memset(buf, 0, SPND_PARAM_READ_LEN);
        // r+b opens the saved file for reading and writing without emptying it, so the repair can
        // work on the stored block in place.
        FILE *file = fopen(path, "r+b");
        if (file == NULL || spnd_param_file_repair(buf, head.total_len, file) != 0) line = __LINE__;
        // fclose stands before the test of line, so an open file is closed after a failed repair
        // too. Its result counts because buffered writes can fail at this point.
        if (file != NULL && fclose(file) != 0 && line == 0) line = __LINE__;
    }
    free(buf);
    if (line != 0) LogPrint("Err: %s %d ret %d\n", __func__, __LINE__, line);
    return line;
}

int net_spnd_lib_matches(const spnd_lib_record *record, uint32_t id0, uint32_t id1) {
    if (record == NULL) return 0;
    const uint32_t rec0 = spnd_lib_word(record, SPND_WORD_ID), rec1 = spnd_lib_word(record, SPND_WORD_EXT_ID);
    // Zero in the record means that it has no second id. For a device id1 of 0x11223344 the record
    // may hold that value, 0x223344, 0x3344 or 0x44, while the first id must match in full.
    if (rec1 != 0)
        return rec0 == id0 &&
               (rec1 == id1 || rec1 == (id1 & 0xFFFFFFu) || rec1 == (id1 & 0xFFFFu) || rec1 == (id1 & 0xFFu));
    // Eight bits are not enough here: for an id0 of 0x11223344 the record may hold that value,
    // 0x223344 or 0x3344, but not 0x44.
    return rec0 == id0 || rec0 == (id0 & 0xFFFFFFu) || rec0 == (id0 & 0xFFFFu);
}

// Opens the package by its path with a handle of its own, saves the library item to a work file,
// closes the package and then searches the file for the device's chip.
int net_down_spnd_lib(const net_burn_ctx *ctx) {
    if (ctx == NULL) return failed(__func__, __LINE__);
    const strpool_if *strpool = (const strpool_if *)find_interface(ctx->center, STRPOOL_GUID);
    const pkgread_if *pkgread = (const pkgread_if *)find_interface(ctx->center, PKGREAD_GUID);
    const rotcodec_if *rotcodec = (const rotcodec_if *)find_interface(ctx->center, ROTCODEC_GUID);
    char path[MAX_PATH];
    if (strpool == NULL || pkgread == NULL || rotcodec == NULL ||
        pkg_item_path(ctx->para->WorkDir, SPND_LIB_ITEM, path) != 0)
        return failed(__func__, __LINE__);
    pkg_handle *handle = NULL;
    if (pkg_file_open(pkgread, strpool, ctx->para->PKGPath, &handle) != 0 || handle == NULL)
        return failed(__func__, __LINE__);
    int line = 0;
    if (save_pkg_item_to_file(pkgread, rotcodec, handle, PKG_ITEM_SELECTOR, SPND_LIB_ITEM, path) != 0) line = __LINE__;
    if (pkg_file_close(pkgread, handle) != 0) LogPrint("err: %s %d can not close pkg.\n", __func__, __LINE__);
    const uint32_t id0 = ctx->info.spnd_id[0], id1 = ctx->info.spnd_id[1];
    spnd_lib_record record;
    bool found = false;
    if (line == 0) {
        FILE *file = fopen(path, "rb");
        if (file == NULL) {
            line = __LINE__;
        } else {
            // found is tested before the next read, so record still holds the match when the loop
            // ends, and the first match in the file wins. A trailing part shorter than a record
            // ends the search.
            while (!found && fread(&record, 1, sizeof record, file) == sizeof record)
                found = net_spnd_lib_matches(&record, id0, id1) != 0;
            fclose(file);
            if (!found) {
                LogPrint("err: can not find spi nand id 0x%x 0x%x in spi nand lib!\n", id0, id1);
                line = __LINE__;
            }
        }
    }
    remove(path);
    if (line == 0) {
        const uint64_t address = (uint64_t)ctx->plug->net_dram_base + ctx->plug->net_lib_offset;
        if (net_verified_write(ctx, &record, address, sizeof record, NET_TARGET_MEMORY, NET_MODE_MEMORY) != 0)
            line = __LINE__;
    }
    if (line != 0) LogPrint("Err: %s %d ret %d\n", __func__, __LINE__, line);
    return line;
}

int net_down_spnd_nftl_param(const net_burn_ctx *ctx) {
    if (ctx == NULL) return failed(__func__, __LINE__);
    char path[MAX_PATH];
    // The file must already be in the work folder, as this function does not extract it; in the
    // burn flow configure does.
    if (pkg_item_path(ctx->para->WorkDir, PARAM_CFG_ITEM, path) != 0) return failed(__func__, __LINE__);
    uint8_t body[SPND_NFTL_PARAM_BUFFER];
    memset(body, 0, sizeof body);
    uint32_t len = 0;
    if (read_spnd_nftl_param(ctx->para, ctx->center, path, body, &len) != 0) return failed(__func__, __LINE__);
    const uint64_t address = (uint64_t)ctx->plug->net_dram_base + ctx->plug->net_nftl_param_offset;
    // The whole buffer is sent, not just len bytes, so what the record leaves unused reaches the
    // device as zeros.
    if (net_verified_write(ctx, body, address, sizeof body, NET_TARGET_MEMORY, NET_MODE_MEMORY) != 0)
        return failed(__func__, __LINE__);
    return 0;
}

int net_down_efi_for_spnd(const net_burn_ctx *ctx, const cfg_para_t *cfg, const burn_imbr_record *table) {
    if (ctx == NULL || table == NULL) return failed(__func__, __LINE__);
    boot_placement place;
    uint32_t raw_rsvd = 0;
    if (get_boot_placement(ctx->para, ctx->center, STORAGE_SPI_NAND, &place) != 0 ||
        get_spnd_raw_rsvd_len(ctx->para, ctx->center, table, &raw_rsvd) != 0)
        return failed(__func__, __LINE__);
    // net_down_data_to_dev takes gpt_len sectors out of buf, so an area larger than the image
    // would be read past the buffer's end.
    if (place.gpt_len == 0 || (uint64_t)place.gpt_len * IMBR_SECTOR > GPT_SPND_IMAGE_SIZE) {
        LogPrint("err: %s %d GPT area of %u sectors\n", __func__, __LINE__, place.gpt_len);
        return __LINE__;
    }
    uint8_t *buf = (uint8_t *)calloc(1, GPT_SPND_IMAGE_SIZE);
    if (buf == NULL) return failed(__func__, __LINE__);
    int line = 0;
    // The capacity counts sectors of ctx->sector_size, so the two must come from the same
    // information record; the flow reloads both after storage_init.
    if (build_efi_image_for_spnd(cfg, table, raw_rsvd, ctx->capacity, ctx->sector_size, buf) != 0)
        line = __LINE__;
    else if (net_down_data_to_dev(ctx, buf, place.gpt_start, place.gpt_len) != 0)
        line = __LINE__;
    free(buf);
    if (line != 0) LogPrint("Err: %s %d ret %d\n", __func__, __LINE__, line);
    return line;
}

int net_down_spnd_param_to_dev(const net_burn_ctx *ctx, pkg_handle *handle, const char *path) {
    if (ctx == NULL || handle == NULL || path == NULL) return failed(__func__, __LINE__);
    boot_placement place;
    uint32_t offset = 0;
    if (get_boot_placement(ctx->para, ctx->center, STORAGE_SPI_NAND, &place) != 0 ||
        get_spnd_param_offset(ctx->para, ctx->center, handle, &offset) != 0)
        return failed(__func__, __LINE__);
    const uint64_t len = get_file_length(path);
    // An empty file would otherwise skip the write loop and count as success; the upper limit
    // bounds the allocation.
    if (len == 0 || len > SPND_PARAM_BLOCK_MAX) return failed(__func__, __LINE__);
    uint8_t *buf = (uint8_t *)calloc(1, (size_t)len);
    if (buf == NULL) return failed(__func__, __LINE__);
    int line = 0;
    FILE *file = fopen(path, "rb");
    if (file == NULL || fread(buf, 1, (size_t)len, file) != len) line = __LINE__;
    if (file != NULL) fclose(file);
    for (uint32_t i = 0; line == 0 && i < place.prevoke_copies; ++i) {
        // The terms are added as sectors and then turned into bytes. Copy 1 with a step of 512, a
        // start of 1 and an offset of 8 begins at (512 + 1 + 8) * 512 = 266752.
        uint64_t address = ((uint64_t)i * place.prevoke_step + place.prevoke_start + offset) * IMBR_SECTOR;
        for (uint64_t done = 0; line == 0 && done < len;) {
            const uint32_t n = (uint32_t)(len - done < fifo_cnt ? len - done : fifo_cnt);
            // The target is the storage itself with mode 0, where the other records use the memory
            // target and its mode.
            if (net_verified_write(ctx, buf + done, address, n, STORAGE_SPI_NAND, 0) != 0) {
                LogPrint("Err: %s %d dest_addr 0x%x\n", __func__, __LINE__, (unsigned)address);
                // A non-zero line ends both loops, so the copies after a failed one are left
                // unwritten.
                line = __LINE__;
            }
            done += n;
            address += n;
        }
    }
    free(buf);
    if (line != 0) LogPrint("Err: %s %d ret %d\n", __func__, __LINE__, line);
    return line;
}
