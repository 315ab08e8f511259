// The protective MBR and GPT of the SPI-NAND NFTL area, in page-sized sectors, with a backup
// copy inside the image for pages smaller than 4096 bytes.
#include "spnd_burn.h"

#include "boot_items.h"
#include "burn_items.h"
#include "burn_modules.h"
#include "gpt.h"
#include "pkg_download.h"
#include "spnd_nftl.h"
#include "storage_types.h"

#include <crcsum_if.h>
#include <module_common.h>

#include <stdlib.h>
#include <string.h>

// Builds a partition table image in memory and sends it to the device. The image holds the MBR in
// sector 0, the GPT header in sector 1 and the entries from sector 2, where a sector is one page
// sector of s bytes. pom_down_efi_for_spnd gathers the placement and the raw reserved length, has
// build_efi_image_for_spnd fill the buffer, and downloads it only if that succeeded.
static const uint8_t basic_data_tail[8] = {0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

// Returns the line, not ret, so a caller can log and leave in one statement; ret only appears in
// the log.
static int failed(const char *func, int line, int ret) {
    LogPrint("err: %s %d ret %d\n", func, line, ret);
    return line;
}

// First LBA of a partition in page sectors of the NFTL area.
static int part_lba(const burn_imbr_partition *part, uint32_t raw_rsvd, uint32_t s, uint64_t *lba) {
    // A start below the reserved length would wrap in the unsigned subtraction. With an
    // IMBR_SECTOR of 512, start 5120, raw_rsvd 1024 and s 2048 give LBA 4096 * 512 / 2048 = 1024.
    if (part->start < raw_rsvd) return __LINE__;
    *lba = (uint64_t)(part->start - raw_rsvd) * IMBR_SECTOR / s;
    return 0;
}

int build_efi_image_for_spnd(const cfg_para_t *cfg, const burn_imbr_record *table, uint32_t raw_rsvd, uint32_t capacity,
                             uint32_t s, uint8_t *buf) {
    if (table == NULL || buf == NULL || (s != 512 && s != 1024 && s != 2048 && s != 4096) || capacity < 3)
        return failed(__func__, __LINE__, -1);
    memset(buf, 0, GPT_SPND_IMAGE_SIZE);
    int userdata_flag = 0;
    get_no_userdata_flag(table, &userdata_flag);
    // The configuration bit can only turn the flag on; it never clears one found in the table.
    if (cfg != NULL && (cfg->opera_para.p[OPT_NO_USERDATA] & 2u) != 0) userdata_flag = 1;
    LogPrint("userdata_flag %d", userdata_flag);
    uint8_t *entries = buf + 2 * s;
    // Without the flag, slot 0 is kept free for the userdata entry added after the loop. With it,
    // the partitions start at slot 0 and the last entry is stretched instead.
    uint32_t slot = userdata_flag ? 0 : 1, last_slot = 0;
    int filled = 0;
    uint64_t first_usable = 0, prev_end = 0;
    const burn_imbr_partition *last = NULL;
    for (int i = 0; i < imbr_entry_count(table); ++i) {
        const burn_imbr_partition *part = imbr_partition(table, i);
        if (part->in_use == 0) break;
        // Partitions must be in ascending order without overlap. Those skipped below still count
        // for this check and for last.
        if (part->start < prev_end) return failed(__func__, __LINE__, -1);
        prev_end = (uint64_t)part->start + part->length;
        last = part;
        if ((part->flags & 1u) == 0 || IMBR_KIND(part->flags) != IMBR_KIND_NFTL) continue;
        if (slot >= GPT_ENTRY_COUNT) return failed(__func__, __LINE__, -1);
        uint64_t lba = 0;
        if (part_lba(part, raw_rsvd, s, &lba) != 0) return failed(__func__, __LINE__, -1);
        // Division rounds down: 9 sectors of 512 bytes make 2 page sectors of 2048. A partition
        // shorter than one page sector gets length 0 and is refused.
        const uint64_t len = (uint64_t)part->length * IMBR_SECTOR / s;
        char name[12];
        imbr_partition_name(part, name);
        // Adding the flag makes the numbers start at 1 in both layouts: slot 0 plus 1, or slot 1
        // plus 0.
        if (len == 0 ||
            gpt_entry_set(entries + slot * GPT_ENTRY_SIZE, slot + (uint32_t)userdata_flag, lba, len, name) != 0)
            return failed(__func__, __LINE__, -1);
        LogPrint("INFO: part_cnt %x start_lba 0x%llx(%lldKB) lba_len 0x%llx(%lldKB) name %s", slot,
                 (unsigned long long)lba, (long long)(lba * s / 1024), (unsigned long long)len,
                 (long long)(len * s / 1024), name);
        if (!filled) first_usable = lba;
        filled = 1;
        last_slot = slot++;
    }
    uint64_t end_lba = 0;
    if (userdata_flag) {
        if (last == NULL) return failed(__func__, __LINE__, -1);
        if (part_lba(last, raw_rsvd, s, &end_lba) != 0) return failed(__func__, __LINE__, -1);
        // This keeps the length computed below at 1 or more. With capacity 1000, a start of 998
        // leaves 1 sector, and 999 is refused.
        if (end_lba >= (uint64_t)capacity - 1) {
            LogPrint("err: %s %d cur_parts_pos %d > storage_cap %d", __func__, __LINE__, (int)end_lba, (int)capacity);
            return __LINE__;
        }
        if (filled) {
            char name[12];
            imbr_partition_name(last, name);
            uint8_t *entry = entries + last_slot * GPT_ENTRY_SIZE;
            // The loop already filled this slot, so it is cleared before being set again with the
            // length up to the end of the area.
            memset(entry, 0, GPT_ENTRY_SIZE);
            if (gpt_entry_set(entry, last_slot + 1, end_lba, (capacity - 1) - end_lba, name) != 0)
                return failed(__func__, __LINE__, -1);
        }
    } else {
        if (last != NULL) {
            if (last->start + last->length < raw_rsvd) return failed(__func__, __LINE__, -1);
            // Userdata begins where the last partition in use ends, again counted from the start
            // of the NFTL area.
            end_lba = (uint64_t)(last->start + last->length - raw_rsvd) * IMBR_SECTOR / s;
        }
        if (end_lba >= (uint64_t)capacity - 1) {
            LogPrint("err: %s %d cur_parts_pos %d > storage_cap %d", __func__, __LINE__, (int)end_lba, (int)capacity);
            return __LINE__;
        }
        gpt_entry user;
        memset(&user, 0, sizeof user);
        if (gpt_entry_set(&user, 0, end_lba, (capacity - 1) - end_lba, "userdata") != 0)
            return failed(__func__, __LINE__, -1);
        // The type and the attribute bit are set on the local entry before it is copied into the
        // free slot 0.
        gpt_guid_init(&user.type_guid, 0xEBD0A0A2u, 0xB9E5, 0x4433, basic_data_tail);
        user.attributes |= 1u;
        memcpy(entries, &user, sizeof user);
    }
    uint8_t *header = buf + s;
    if (gpt_header_init_for_spnd(header, s) != 0) return failed(__func__, __LINE__, -1);
    gpt_header hdr;
    memcpy(&hdr, header, sizeof hdr);
    hdr.first_usable_lba = first_usable;
    hdr.last_usable_lba = (uint64_t)capacity - 1;
    memcpy(header, &hdr, sizeof hdr);
    // The checksums cover the header fields and the entries, so both must be final here. A later
    // change to either would need this call again.
    if (gpt_header_set_crc(header, entries) != 0 || legacy_mbr_init(buf) != 0) return failed(__func__, __LINE__, -1);
    // With 4096-byte sectors the backup entries would start at 0x3000 - 0x1000 = 0x2000, which is
    // where the primary entries already are.
    if (s == 4096) {
        LogPrint("INFO: spi nand 4k no GPT Bak!");
        return 0;
    }
    // The backup entries have 4096 bytes before the backup header. For s 2048 they start at
    // 0x2800, LBA 5, and the header is at 0x3800, LBA 7, in the 16 KB image.
    uint8_t *backup_entries = buf + 0x3000 - s;
    memcpy(backup_entries, entries, GPT_ENTRIES_BYTES);
    if (gpt_header_make_backup(header, buf + GPT_SPND_IMAGE_SIZE - s, (0x3000 - s) / s, backup_entries) != 0)
        return failed(__func__, __LINE__, -1);
    return 0;
}

int pom_down_efi_for_spnd(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, const cfg_para_t *cfg,
                          burn_dev *dev, const burn_imbr_record *table, uint32_t capacity, uint32_t page_sector) {
    if (para == NULL || table == NULL || find_interface(center, CRCSUM_GUID) == NULL)
        return failed(__func__, __LINE__, -1);
    boot_placement place;
    uint32_t raw_rsvd = 0;
    if (get_boot_placement(para, center, STORAGE_SPI_NAND, &place) != 0 ||
        get_spnd_raw_rsvd_len(para, center, table, &raw_rsvd) != 0)
        return failed(__func__, __LINE__, -1);
    // The download takes gpt_len sectors from buf, so a longer placement would read past the
    // image.
    if (place.gpt_len == 0 || (uint64_t)place.gpt_len * IMBR_SECTOR > GPT_SPND_IMAGE_SIZE)
        return failed(__func__, __LINE__, (int)place.gpt_len);
    uint8_t *buf = (uint8_t *)calloc(1, GPT_SPND_IMAGE_SIZE);
    if (buf == NULL) return failed(__func__, __LINE__, -1);
    int line = 0;
    // Both failures only record their line, so buf is freed in one place.
    if (build_efi_image_for_spnd(cfg, table, raw_rsvd, capacity, page_sector, buf) != 0)
        line = __LINE__;
    else if (down_data_to_dev(para, plug, dev, buf, place.gpt_start, place.gpt_len, STORAGE_SPI_NAND) != 0)
        line = __LINE__;
    free(buf);
    if (line != 0) return failed(__func__, __LINE__, line);
    return 0;
}
