// The copies of the two boot stages and where they lie.
#include "boot_items.h"

#include "burn_items.h"
#include "burn_record.h"
#include "pkg_access.h"
#include "storage_types.h"
#include "sys_para.h"
#include "verify_partitions.h"

#include <module_common.h>

#include <string.h>

// Writes the redundant copies of the two boot stages to the storage. Each writer first asks
// get_boot_placement for start, spacing and number of copies, then sends the same package item
// once per copy, stopping at the first failure. After the last copy its checksum is appended to
// the burn record. The progress counter behind done is passed through to each download, so both
// writers advance the same total.
#define SPND_V1_PIECE 0xC000u

// Looks in the package's configuration first; a null para or center, or a failed lookup, falls
// through to the built-in row. The output is zeroed up front, so a failure leaves a placement with
// no copies.
int get_boot_placement(dorvat_thread_para *para, interface_center *center, uint32_t storage_type, boot_placement *out) {
    if (out == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    memset(out, 0, sizeof *out);
    mbr_para_t *sys = NULL;
    if (para != NULL && center != NULL && get_mbr_para(para, center, storage_type, &sys) == 0 && sys != NULL) {
        const uint32_t *w = sys->word;
        *out = boot_placement{w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]};
        return 0;
    }
    const mbr_para_t *row = NULL;
    if (get_mbr_item(storage_type, &row) != 0 || row == NULL) {
        LogPrint("err: %s %d no partition defaults for storage type %u\n", __func__, __LINE__, storage_type);
        return __LINE__;
    }
    // The built-in row is laid out differently from the configured group: words 0 and 6 are not
    // used here, so the indexes must not be aligned with those above.
    const uint32_t *w = row->word;
    *out = boot_placement{w[1], w[2], w[3], w[4], w[5], w[7], w[8], w[9]};
    return 0;
}

int pom_down_prevoke(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, burn_dev *dev,
                     uint32_t storage_type, uint64_t *done, uint64_t total, uint8_t spnd_ver) {
    if (para == NULL || dev == NULL || plug == NULL || done == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    boot_placement place;
    if (get_boot_placement(para, center, storage_type, &place) != 0) return __LINE__;
    uint32_t copies = place.prevoke_copies;
    // The piece size belongs to the caller's plug and is changed only for this item. The loop
    // leaves by break, not by return, so that the restore below it is reached.
    const uint32_t saved_piece = plug->pom_xfer_len;
    const int one_copy = storage_type == STORAGE_SPI_NAND && spnd_ver == 1;
    if (one_copy) {
        // Reduces several copies to one but keeps a configured zero at zero.
        copies = copies > 0 ? 1 : 0;
        plug->pom_xfer_len = SPND_V1_PIECE;
    }
    burn_record *record = burn_record_of(para);
    const uint16_t mode = burn_record_unformatted(record) ? 0x100 : 0;
    uint32_t sum = 0;
    int line = 0;
    for (uint32_t i = 0; i < copies; ++i) {
        sum = 0;
        // Sector of copy i: with a start of 64 and a step of 1024, copy 2 begins at 64 + 2 * 1024
        // = 2112. The casts keep the sum in 64 bits.
        int ret = down_pkg_item_to_dev(para, center, plug, dev,
                                       (uint64_t)place.prevoke_start + (uint64_t)i * place.prevoke_step, 0,
                                       PKG_ITEM_SELECTOR, PREVOKE_ITEM, storage_type, mode, done, total, &sum);
        if (ret != 0) {
            LogPrint("err: %s %d ret %d", __func__, __LINE__, ret);
            line = __LINE__;
            break;
        }
    }
    plug->pom_xfer_len = saved_piece;
    // The sum is reset for each copy, so the record receives that of the last one. With no copies
    // nothing is recorded and the result is still 0.
    if (line == 0 && copies > 0 && burn_record_append(record, "prevoke", sum) != 0) line = __LINE__;
    return line;
}

int pom_down_tailgon_pkg(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, burn_dev *dev,
                         uint32_t storage_type, uint64_t *done, uint64_t total) {
    if (para == NULL || center == NULL || plug == NULL || done == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    boot_placement place;
    if (get_boot_placement(para, center, storage_type, &place) != 0) return __LINE__;
    item_info info;
    if (get_item_info_by_name(para, center, TAILGON_ITEM, &info) != 0) return __LINE__;
    const uint64_t boot_size = info.stored_len;
    // Bit 0 marks SPI-NAND and 0x100 an unformatted record; both together give 0x101.
    const uint16_t mode = (uint16_t)((storage_type == STORAGE_SPI_NAND ? 1 : 0) |
                                     (burn_record_unformatted(burn_record_of(para)) ? 0x100 : 0));
    const uint64_t step = tailgon_copy_step(boot_size, place.tailgon_align);
    // The size is in bytes, but step and alignment are in 512-byte sectors, hence the division by
    // 1024 for one and by 2 for the others: 8192 sectors print as 4096KB.
    LogPrint(
        "INFO:tailgon_boot_size = 0x%x(%dKB), tailgon_boot_step = 0x%x(%dKB), tailgon_boot_align_step = 0x%x(%dKB) ",
        (unsigned)boot_size, (int)(boot_size / 1024), (unsigned)step, (int)(step / 2), place.tailgon_align,
        (int)(place.tailgon_align / 2));
    uint32_t sum = 0;
    for (uint32_t i = 0; i < place.tailgon_copies; ++i) {
        sum = 0;
        int ret = down_pkg_item_to_dev(para, center, plug, dev, (uint64_t)place.tailgon_start + i * step, 0,
                                       PKG_ITEM_SELECTOR, TAILGON_ITEM, storage_type, mode, done, total, &sum);
        if (ret != 0) {
            LogPrint("err: %s %d ret %d", __func__, __LINE__, ret);
            return __LINE__;
        }
    }
    if (place.tailgon_copies > 0 && burn_record_append(burn_record_of(para), "tailgon", sum) != 0) return __LINE__;
    return 0;
}
