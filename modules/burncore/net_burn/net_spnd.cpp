// The network burn's SPI-NAND helpers in device memory: writes checked by reading them back, the
// translation layer's start block and the parameter block taken from the device into a work file.
#include "net_burn/net_burn.h"

#include "boot_items/boot_items.h"
#include "spi_nand/spnd_chip.h"
#include "spi_nand/spnd_param_block.h"
#include "uart/burn_uart.h"

#include <module_common.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define VERIFY_TRIES 5
#define SPND_PARAM_READ_LEN 1024u

static int failed(const char *func, int line) {
    LogPrint("Err: %s %d\n", func, line);
    return line;
}

int net_verified_write(const net_burn_ctx *ctx, void *buf, uint64_t address, uint32_t len, uint8_t target,
                       uint16_t mode) {
    if (ctx == NULL || buf == NULL || len == 0) return failed(__func__, __LINE__);
    uint8_t *back = (uint8_t *)malloc(len);
    if (back == NULL) return failed(__func__, __LINE__);
    const uint32_t written_code = net_cal_check_code(buf, len);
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
    uint32_t block[3] = {ctx->plug->pot_para_magic, nftl_start,
                         (uint32_t)(((uint64_t)place.prevoke_copies * place.prevoke_step + place.prevoke_start) *
                                    IMBR_SECTOR)};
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
        FILE *file = fopen(path, "r+b");
        if (file == NULL || fread(buf, 1, head.total_len, file) != head.total_len) {
            line = __LINE__;
        } else {
            memcpy(&head, buf, sizeof head);
            if (head.magic != SPND_PARAM_MAGIC) {
                LogPrint("err: error magic 0x%x\n", head.magic);
                line = __LINE__;
            } else if (get_check_data_for_spnd(buf, head.total_len) != 0 || fseek(file, 0, SEEK_SET) != 0 ||
                       fwrite(buf, 1, SPND_PARAM_HEADER_LEN, file) != SPND_PARAM_HEADER_LEN) {
                line = __LINE__;
            }
        }
        if (file != NULL && fclose(file) != 0 && line == 0) line = __LINE__;
    }
    free(buf);
    if (line != 0) LogPrint("Err: %s %d ret %d\n", __func__, __LINE__, line);
    return line;
}
