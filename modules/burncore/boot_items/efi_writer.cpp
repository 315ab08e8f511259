// The protective MBR and the primary GPT built from the partition table and written to the
// storage type's GPT area.
#include "boot_items.h"

#include "burn_items.h"
#include "gpt.h"
#include "pkg_download.h"

#include <module_common.h>

#include <stdlib.h>
#include <string.h>

// Turns the partition table into a GPT image in memory and writes it to the storage type's GPT
// area. build_efi_image lays out the protective MBR, the header and the entries; pom_down_efi
// checks the area's size, builds the image and sends it only if both succeed. Table positions
// count 512-byte sectors, while the GPT counts sectors of the device, so each position is
// converted. The entries must be final before the header, whose checksum depends on them.
static const uint8_t basic_data_tail[8] = {0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

int build_efi_image(const cfg_para_t *cfg, const burn_imbr_record *table, uint32_t capacity, uint32_t sector_size,
                    uint8_t *buf) {
    if (table == NULL || buf == NULL || (sector_size != 512 && sector_size != 4096) || capacity < 3) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    memset(buf, 0, BURN_GPT_IMAGE);
    const uint64_t L = sector_size;
    int userdata_flag = 0;
    get_no_userdata_flag(table, &userdata_flag);
    // The option's bit 1 can switch the flag on but never off, so a table that already sets it
    // wins.
    if (cfg != NULL && (cfg->opera_para.p[OPT_NO_USERDATA] & 2u) != 0) userdata_flag = 1;
    LogPrint("userdata_flag %d\n", userdata_flag);
    // Sector 0 holds the MBR and sector 1 the header, so entries begin at byte 1024 with 512-byte
    // sectors and at 8192 with 4096-byte ones.
    uint8_t *entries = buf + 2 * L;
    // Slot 0 is kept free for the user-data entry, which can be filled only when the end of the
    // last partition is known.
    uint32_t slot = userdata_flag ? 0 : 1, last_slot = 0;
    int filled = 0;
    uint64_t first_usable = 0, prev_end = 0;
    const burn_imbr_partition *last = NULL;
    const int count = imbr_entry_count(table);
    for (int i = 0; i < count; ++i) {
        const burn_imbr_partition *part = imbr_partition(table, i);
        if (part->in_use == 0) break;
        if (part->start < prev_end) {
            LogPrint("err: %s %d partition %d starts before the end of the one before it\n", __func__, __LINE__, i);
            return __LINE__;
        }
        // Updated before the flag test below, so partitions left out of the GPT still take part in
        // the overlap check and in finding the end.
        prev_end = (uint64_t)part->start + part->length;
        last = part;
        // Only partitions with flag bit 0 get an entry.
        if ((part->flags & 1u) == 0) continue;
        if (slot >= GPT_ENTRY_COUNT) return __LINE__;
        char name[12];
        imbr_partition_name(part, name);
        // On 4096-byte sectors a start of 2048 becomes 256, and a length of 4 becomes 0, which is
        // refused below.
        const uint64_t first = (uint64_t)part->start * 512 / L, size = (uint64_t)part->length * 512 / L;
        if (size == 0) {
            LogPrint("err: %s %d partition %s is shorter than one sector\n", __func__, __LINE__, name);
            return __LINE__;
        }
        // The number passed starts at 1 in both modes: slot 0 is numbered 1 when the table fills
        // it, and slot 1 is numbered 1 when slot 0 is reserved.
        if (gpt_entry_set(entries + slot * GPT_ENTRY_SIZE, userdata_flag ? slot + 1 : slot, first, size, name) != 0)
            return __LINE__;
        if (!filled) first_usable = first;
        filled = 1;
        last_slot = slot++;
    }
    uint64_t end_lba = 0;
    if (userdata_flag) {
        if (last == NULL) {
            LogPrint("err: %s %d no partition\n", __func__, __LINE__);
            return __LINE__;
        }
        end_lba = (uint64_t)last->start * 512 / L;
        if (filled) {
            char name[12];
            imbr_partition_name(last, name);
            if (end_lba >= (uint64_t)capacity - 1) {
                LogPrint("err: %s %d cur_parts_pos %d > storage_cap %d", __func__, __LINE__, (int)end_lba,
                         (int)capacity);
                return __LINE__;
            }
            // The entry filled last is built anew from the table's last partition and stretched
            // over the rest of the storage. With a capacity of 1000000 and a start of 900000 its
            // size is 99999 sectors.
            uint8_t *entry = entries + last_slot * GPT_ENTRY_SIZE;
            memset(entry, 0, GPT_ENTRY_SIZE);
            if (gpt_entry_set(entry, last_slot + 1, end_lba, (capacity - 1) - end_lba, name) != 0) return __LINE__;
        }
    } else {
        end_lba = last != NULL ? ((uint64_t)last->start + last->length) * 512 / L : 0;
        // Must come before the size is computed: the subtraction is unsigned and would wrap to a
        // huge size if the partitions reached the last sector.
        if (end_lba >= (uint64_t)capacity - 1) {
            LogPrint("err: %s %d cur_parts_pos %d > storage_cap %d", __func__, __LINE__, (int)end_lba, (int)capacity);
            return __LINE__;
        }
        gpt_entry user;
        memset(&user, 0, sizeof user);
        if (gpt_entry_set(&user, 0, end_lba, (capacity - 1) - end_lba, "userdata") != 0) return __LINE__;
        // Replaces the type that gpt_entry_set put in, so it has to follow that call.
        gpt_guid_init(&user.type_guid, 0xEBD0A0A2u, 0xB9E5, 0x4433, basic_data_tail);
        // Sets bit 0, which GPT defines as required by the platform, and clears the 16
        // type-specific bits at the top.
        user.attributes = (user.attributes | 1u) & 0x0000FFFFFFFFFFFFull;
        memcpy(entries, &user, sizeof user);
    }
    uint8_t *header = buf + L;
    if (gpt_header_init(header, capacity, (uint32_t)L) != 0) return __LINE__;
    gpt_header hdr;
    // Edited in a local copy because buf is plain bytes without guaranteed alignment for the
    // structure. The checksum field is zeroed first, since the CRC is defined over a header with
    // zero in that place.
    memcpy(&hdr, header, sizeof hdr);
    hdr.first_usable_lba = first_usable;
    hdr.last_usable_lba = (uint64_t)capacity - 1;
    hdr.header_crc32 = 0;
    memcpy(header, &hdr, sizeof hdr);
    if (gpt_header_set_crc(header, entries) != 0) return __LINE__;
    if (legacy_mbr_init(buf) != 0) return __LINE__;
    return 0;
}

int pom_down_efi(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, const cfg_para_t *cfg,
                 burn_dev *dev, const burn_imbr_record *table, uint32_t storage_type, uint32_t capacity,
                 uint32_t sector_size) {
    if (para == NULL || table == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    uint8_t *buf = (uint8_t *)calloc(1, BURN_GPT_IMAGE);
    if (buf == NULL) return __LINE__;
    boot_placement place;
    int line = 0;
    if (get_boot_placement(para, center, storage_type, &place) != 0) {
        line = __LINE__;
    } else if (place.gpt_len == 0 || (uint64_t)place.gpt_len * 512 > BURN_GPT_IMAGE) {
        // At most 32 sectors fit, 32 * 512 = 16384 bytes; a longer area would make the download
        // read past the image buffer.
        LogPrint("err: %s %d GPT area of %u sectors\n", __func__, __LINE__, place.gpt_len);
        line = __LINE__;
    } else if (build_efi_image(cfg, table, capacity, sector_size, buf) != 0) {
        line = __LINE__;
    } else if (down_data_to_dev(para, plug, dev, buf, place.gpt_start, place.gpt_len, storage_type) != 0) {
        line = __LINE__;
    }
    free(buf);
    if (line != 0) LogPrint("err: %s %d ret %d\n", __func__, __LINE__, line);
    return line;
}
