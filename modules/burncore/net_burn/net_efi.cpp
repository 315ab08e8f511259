// The network burn's GPT image: the main stage's image with its stretched entry (the last
// partition without user data, or the user data entry) ending six sectors before the storage's
// end, written at the storage type's GPT area.
#include "net_burn.h"

#include "boot_items.h"
#include "burn_items.h"
#include "gpt.h"

#include <module_common.h>

#include <stdlib.h>
#include <string.h>

#define NET_EFI_TAIL 6u

static int failed(const char *func, int line) {
    LogPrint("err: %s %d\n", func, line);
    return line;
}

int build_net_efi_image(const cfg_para_t *cfg, const burn_imbr_record *table, uint32_t capacity, uint32_t sector_size,
                        uint8_t *buf) {
    if (build_efi_image(cfg, table, capacity, sector_size, buf) != 0) return failed(__func__, __LINE__);
    int userdata_flag = 0;
    get_no_userdata_flag(table, &userdata_flag);
    if (cfg != NULL && (cfg->opera_para.p[OPT_NO_USERDATA] & 2u) != 0) userdata_flag = 1;
    uint8_t *header = buf + sector_size;
    uint8_t *entries = buf + 2 * sector_size;
    // The stretched entry: the user data entry in slot 0, or the last filled slot without user data.
    int slot = userdata_flag ? -1 : 0;
    if (userdata_flag) {
        static const uint8_t empty[16] = {0};
        for (int i = GPT_ENTRY_COUNT - 1; i >= 0 && slot < 0; --i)
            if (memcmp(entries + i * GPT_ENTRY_SIZE, empty, sizeof empty) != 0) slot = i;
        if (slot < 0) return 0;  // no listed partition: nothing stretched
    }
    gpt_entry entry;
    memcpy(&entry, entries + slot * GPT_ENTRY_SIZE, sizeof entry);
    if ((uint64_t)capacity <= NET_EFI_TAIL || entry.first_lba >= (uint64_t)capacity - NET_EFI_TAIL) {
        LogPrint("err: %s %d first_lba 0x%llx storage_cap 0x%x\n", __func__, __LINE__,
                 (unsigned long long)entry.first_lba, capacity);
        return __LINE__;
    }
    entry.last_lba = (uint64_t)capacity - NET_EFI_TAIL - 1;
    memcpy(entries + slot * GPT_ENTRY_SIZE, &entry, sizeof entry);
    if (gpt_header_set_crc(header, entries) != 0) return failed(__func__, __LINE__);
    return 0;
}

int net_down_efi(const net_burn_ctx *ctx, const cfg_para_t *cfg, const burn_imbr_record *table) {
    if (ctx == NULL || table == NULL) return failed(__func__, __LINE__);
    boot_placement place;
    if (get_boot_placement(ctx->para, ctx->center, ctx->storage_type, &place) != 0) return failed(__func__, __LINE__);
    if (place.gpt_len == 0 || (uint64_t)place.gpt_len * 512 > BURN_GPT_IMAGE) {
        LogPrint("err: %s %d GPT area of %u sectors\n", __func__, __LINE__, place.gpt_len);
        return __LINE__;
    }
    uint8_t *buf = (uint8_t *)calloc(1, BURN_GPT_IMAGE);
    if (buf == NULL) return failed(__func__, __LINE__);
    int line = 0;
    if (build_net_efi_image(cfg, table, ctx->capacity, ctx->sector_size, buf) != 0)
        line = __LINE__;
    else if (net_down_data_to_dev(ctx, buf, place.gpt_start, place.gpt_len) != 0)
        line = __LINE__;
    free(buf);
    if (line != 0) LogPrint("err: %s %d ret %d\n", __func__, __LINE__, line);
    return line;
}
