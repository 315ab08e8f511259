// Checks of a partition table against the storage: order and size, and the UBI file-system run.
#include "storage_prep.h"

#include "storage_types.h"

#include <module_common.h>

// Walks the used entries once to check their order and find the end of the last one, then compares
// that end with the capacity. An order error is therefore reported before an unsupported storage
// type.
int pom_check_imbr_para(uint32_t storage_type, uint32_t capacity, const burn_imbr_record *table) {
    int ret = 0;
    if (table == NULL) {
        ret = __LINE__;
        LogPrint("Err %s %d ret %d\n", __func__, __LINE__, ret);
        return ret;
    }
    // Partition names are logged except for SPI-NAND with capacity 0, the same case in which the
    // size check below is skipped.
    const bool log_names = !(storage_type == STORAGE_SPI_NAND && capacity == 0);
    uint64_t running_end = 0;
    for (int i = 0; i < imbr_entry_count(table); ++i) {
        const burn_imbr_partition *part = imbr_partition(table, i);
        if (part->in_use == 0) break;
        // A start equal to the previous end is accepted, and so is a gap; only an overlap or a
        // step backwards fails.
        if (part->start < running_end) {
            LogPrint("Err %s %d ret cur_parts_pos=%dMB > imbr_para->Partition[%d].addr_lo=%dMB\n", __func__, __LINE__,
                     (int)(running_end / IMBR_SECTORS_PER_MB), i, (int)(part->start / IMBR_SECTORS_PER_MB));
            ret = __LINE__;
            LogPrint("Err %s %d ret %d\n", __func__, __LINE__, ret);
            return ret;
        }
        // The cast comes before the addition so that the sum is formed in 64 bits and cannot wrap
        // at 32.
        running_end = (uint64_t)part->start + part->length;
        if (log_names) {
            char name[12];
            imbr_partition_name(part, name);
            LogPrint("INFO: %s %d imbr_para->Partition[%d].name=%s\n", __func__, __LINE__, i, name);
        }
    }
    // The accepted types form a range with a hole at 5, so the range test alone would let that one
    // through.
    if (storage_type < STORAGE_MMC || storage_type > STORAGE_SPI_NAND || storage_type == 5) return __LINE__;
    if (storage_type == STORAGE_SPI_NAND) {
        uint32_t nftl_start = 0;
        get_nftl_start(table, &nftl_start);
        // Only the part of the table from nftl_start on counts against an SPI-NAND capacity. With
        // an end of 20480 and nftl_start 2048, 18432 sectors are needed. A table ending before
        // nftl_start needs 0, which the condition secures against unsigned wrap.
        uint64_t nftl_end = running_end >= nftl_start ? running_end - nftl_start : 0;
        if (capacity != 0 && capacity < nftl_end) {
            LogPrint("Err %s ret %d ,imbr config tatol size = %dMB > storage_cap = %dMB\n", __func__, __LINE__,
                     (int)(nftl_end / IMBR_SECTORS_PER_MB), (int)(capacity / IMBR_SECTORS_PER_MB));
            LogPrint("Err please check imbr file\n");
            ret = __LINE__;
        }
    } else if (capacity < running_end) {
        LogPrint("Err %s ret %d ,imbr config tatol sizes = %dMB > storage_cap = %dMB\n", __func__, __LINE__,
                 (int)(running_end / IMBR_SECTORS_PER_MB), (int)(capacity / IMBR_SECTORS_PER_MB));
        LogPrint("Err please check the imbr json file\n");
        ret = __LINE__;
    }
    if (ret != 0) LogPrint("Err %s %d ret %d\n", __func__, __LINE__, ret);
    return ret;
}

// Compares each UBI entry with the one before it. No UBI entry, or just one, passes.
int pom_check_ubifs(const burn_imbr_record *table) {
    if (table == NULL) {
        LogPrint("Err %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // An entry of another kind or an empty entry between two UBI entries breaks the index run.
    int previous = -1;
    uint64_t previous_end = 0;
    for (int i = 0; i < imbr_entry_count(table); ++i) {
        const burn_imbr_partition *part = imbr_partition(table, i);
        if (part->in_use == 0 || IMBR_KIND(part->flags) != IMBR_KIND_UBIFS) continue;
        if (previous >= 0) {
            // UBI entries at indexes 2 and 4 fail here, because 4 is not 2 + 1, even if their
            // addresses touch.
            if (i != previous + 1) {
                LogPrint("ERR : ubifs not in segment of contiguous imbr !!!\n");
                return __LINE__;
            }
            // Neighbouring entries must also touch exactly: after a start of 1000 and a length of
            // 500 the next must start at 1500, so a gap fails as well as an overlap.
            if (part->start != previous_end) {
                LogPrint("ERR : ubifs not in segment of contiguous address !!!\n");
                return __LINE__;
            }
        }
        previous = i;
        previous_end = (uint64_t)part->start + part->length;
    }
    return 0;
}
