// Device programs and storage steps of the main-stage flow.
#include "storage_steps.h"

#include "burn_cmd.h"
#include "dev_programs.h"
#include "pkg_download.h"
#include "program_load.h"
#include "spnd_nftl.h"
#include "storage_types.h"

#include <module_common.h>

#include <stdio.h>
#include <string.h>

namespace {

#define PRODUCT_MODE 5

// True when the file begins with the ELF magic.
bool is_elf_file(const char *path) {
    // A file that cannot be opened, or is shorter than four bytes, also gives false, so pom_wdg
    // then takes the plain-program path and leaves it to that loader to report the problem.
    FILE *file = fopen(path, "rb");
    if (file == NULL) return false;
    unsigned char magic[4] = {0};
    size_t got = fread(magic, 1, sizeof magic, file);
    fclose(file);
    return got == sizeof magic && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

// The product-mode file name of a format item.
const char *product_format_name(const char *item, int nand_phy) {
    // Only the two known item names are translated, and nand_phy matters for the SPI one alone.
    // Any other item comes back as the caller's own pointer, so the result must not outlive the
    // item buffer.
    if (strcmp(item, "mmc_fmt_item") == 0) return "mmc_fmt.bin";
    if (strcmp(item, "spi_fmt_item") == 0) return nand_phy == 1 ? "nandphy1_spi_fmt.bin" : "spi_fmt.bin";
    return item;
}

// Both public format functions end here. The storage type gives the item name, product mode may
// swap it for a file name, and pom_down_run_app loads and runs that program with rec as its
// run-flag record.
int format_storage(dorvat_thread_para *copy, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                   uint32_t storage_type, pom_run_flag *rec, int nand_phy) {
    if (copy == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // DRAM counts as success without running a program, so callers need no special case for it.
    if (storage_type == STORAGE_DRAM) {
        LogPrint("INFO: %s %d storage_type is dram! %d", __func__, __LINE__, storage_type);
        return 0;
    }
    char item[STORAGE_ITEM_NAME_LEN];
    if (get_fmt_item_name(storage_type, item) != 0) {
        LogPrint("err: %s %d storage_type %d\n", __func__, __LINE__, storage_type);
        return __LINE__;
    }
    const char *name = copy->mode == PRODUCT_MODE ? product_format_name(item, nand_phy) : item;
    LogPrint("INFO: %s %d item_name %s", __func__, __LINE__, name);
    int ret = pom_down_run_app(copy, center, plug, dev, name, 0, POM_RUN_TYPE_APP, 1, 0, rec);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

}  // namespace

// Works in three stages: load the file, start it at entry, then poll the run flag. With check 0
// the result only says that the program was started, not that it finished.
int pom_wdg(dorvat_thread_para *copy, const plug_para_t *plug, burn_dev *dev, const char *path, pom_run_flag *rec,
            int check, int argument) {
    if (copy == NULL || path == NULL || plug == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // The plain address is the default entry. Only the ELF loader gets a pointer to it, so that it
    // can put the program's own entry there before the run command uses it.
    uint32_t entry = PROGRAM_PLAIN_ADDRESS;
    int ret = is_elf_file(path) ? pom_down_app_data(plug, dev, 0, &entry, path)
                                : pom_down_pot_wdg(plug, dev, PROGRAM_PLAIN_ADDRESS, 0, path);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d", __func__, __LINE__, ret);
        return __LINE__;
    }
    // The flag is cleared after loading and before starting, since a flag left set by an earlier
    // program would make the first poll report success at once. Other non-zero check values wait
    // on the flag as it stands. A missing rec fails here before anything runs when check is 1, but
    // only after the start for those other values.
    if (check == 1 && (rec == NULL || pom_clear_run_flag(plug, dev, rec) != 0)) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // Only the low eight bits of argument reach the program: 0x101 arrives as 1.
    ret = cmd_pom_run(dev, entry, POM_RUN_TYPE_APP, (uint8_t)argument);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d", "pom_run_app", __LINE__, ret);
        return __LINE__;
    }
    if (check == 0) return 0;
    if (rec == NULL) return __LINE__;
    // Only a flag that was read and is not set yet is checked again: a read that failed ends the
    // wait at once.
    Sleep(POM_WDG_WAIT_MS);
    // The polls come about 2, 4 and 6 seconds after the start, because the first wait stands
    // before the loop and the others are skipped for i = 0. A program that needs longer is
    // reported as failed even if it finishes later.
    for (int i = 0; i < POM_WDG_CHECKS; ++i) {
        if (i > 0) Sleep(POM_WDG_WAIT_MS);
        int finished = 0;
        if (pom_read_run_flag(plug, dev, rec, &finished) != 0) {
            LogPrint("err: %s %d\n", __func__, __LINE__);
            return __LINE__;
        }
        if (finished) {
            LogPrint("INFO: %s %d \n", __func__, __LINE__);
            return 0;
        }
        // This is logged for each poll that finds the flag unset, so one or two of these lines can
        // precede a successful result.
        LogPrint("err: %s %d\n", __func__, __LINE__);
    }
    return __LINE__;
}

int pom_storage_scan(dorvat_thread_para *copy, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                     pom_run_flag *rec) {
    int ret = pom_down_run_app(copy, center, plug, dev, STOR_TYPE_ITEM, 0, POM_RUN_TYPE_APP, 1, 0, rec);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

int pom_format_storage(dorvat_thread_para *copy, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                       uint32_t storage_type, pom_run_flag *rec) {
    // With nand_phy fixed at 0, SPI storage in product mode gets "spi_fmt.bin" here.
    return format_storage(copy, center, plug, dev, storage_type, rec, 0);
}

int pom_format_burn_storage(dorvat_thread_para *copy, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                            uint32_t storage_type, pom_run_flag *rec, int nand_phy) {
    return format_storage(copy, center, plug, dev, storage_type, rec, nand_phy);
}

int pom_clear_partition_data(dorvat_thread_para *copy, const plug_para_t *plug, burn_dev *dev, uint32_t sector,
                             uint32_t storage_type) {
    uint8_t zeros[USERDATA_CLEAR_LEN];  // writable: the driver maps its buffers for writing
    memset(zeros, 0, sizeof zeros);
    // The length is passed in 512-byte sectors: 4096 / 512 = 8, starting at sector.
    int ret = down_data_to_dev(copy, plug, dev, zeros, sector, USERDATA_CLEAR_LEN / 512, storage_type);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

// Walks the table to find where the last partition ends, turns that into a byte position on the
// storage, checks that the cleared block fits, and hands the sector number to
// pom_clear_partition_data.
int pom_clear_userdata(dorvat_thread_para *copy, interface_center *center, const plug_para_t *plug,
                       const cfg_para_t *cfg, burn_dev *dev, const burn_imbr_record *table, uint32_t storage_type,
                       uint32_t capacity, uint32_t sector_size) {
    if (copy == NULL || cfg == NULL || table == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // Bit 1 of this option word means that the package has no user-data area. Skipping the clear
    // is then a success, and count_parts in the table query tests the same bit.
    if (cfg->opera_para.p[OPT_NO_USERDATA] & 2u) {
        LogPrint("warning: can't clear userdata casue have not it.\n");
        return 0;
    }
    uint32_t reserved = 0;
    if (storage_type == STORAGE_SPI_NAND && get_spnd_raw_rsvd_len(copy, center, table, &reserved) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    uint64_t end = 0;
    const int count = imbr_entry_count(table);
    for (int i = 0; i < count; ++i) {
        const burn_imbr_partition *part = imbr_partition(table, i);
        // The first unused entry ends the table, so entries behind a gap do not move end.
        if (part == NULL || part->in_use == 0) break;
        // Entries must ascend without overlap; gaps between them are allowed. This is what makes
        // the end of the last entry the highest used address.
        if (part->start < end) {
            LogPrint("Err %s %d ret cur_parts_pos=%dMB > imbr_para->Partition[%d].addr_lo=%dMB\n", __func__, __LINE__,
                     (int)(end / IMBR_SECTORS_PER_MB), i, (int)(part->start / IMBR_SECTORS_PER_MB));
            return __LINE__;
        }
        end = (uint64_t)part->start + part->length;
    }
    // On SPI-NAND the reserved sectors are taken off the table's address. With end = 10240 and
    // reserved = 1024, the clear starts at sector 9216; on other storage it starts at 10240.
    const uint64_t shift = storage_type == STORAGE_SPI_NAND ? (uint64_t)reserved * 512 : 0;
    // The subtraction below is unsigned, so a reserved area larger than the partitions would wrap
    // to a huge position without this test.
    if (end * 512 < shift) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    const uint64_t at = end * 512 - shift, room = (uint64_t)capacity * sector_size;
    // An exact fit passes. For at = 5242880 (sector 10240) and 512-byte sectors, a capacity of
    // 10248 sectors is just enough and 10247 is refused.
    if (at + USERDATA_CLEAR_LEN > room) {
        LogPrint("err: %s %d clear len(%x) > storage_cap(%llx)", __func__, __LINE__, USERDATA_CLEAR_LEN,
                 (unsigned long long)room);
        return __LINE__;
    }
    return pom_clear_partition_data(copy, plug, dev, (uint32_t)(at / 512), storage_type);
}

// A value other than 1 changes nothing and never clears a bit. Finding no matching partition also
// returns 0, so a caller cannot tell from the result whether a flag was set.
int set_part_flag_by_name(burn_imbr_record *table, const char *name, unsigned bit, int value) {
    if (table == NULL || name == NULL || bit > 31) return __LINE__;
    if (value != 1) return 0;
    const size_t len = strlen(name);
    const int count = imbr_entry_count(table);
    for (int i = 0; i < count; ++i) {
        burn_imbr_partition *part = (burn_imbr_partition *)imbr_partition(table, i);
        // Unused entries are skipped here rather than ending the search, unlike in
        // pom_clear_userdata.
        if (part == NULL || part->in_use == 0) continue;
        // The comparison covers the length of name but never more than the name field, which
        // therefore needs no terminator. It is a prefix match: "boot" also matches an earlier
        // "bootlogo", and only the first match is flagged.
        if (strncmp(part->name, name, len < sizeof part->name ? len : sizeof part->name) == 0) {
            part->flags |= 1u << bit;
            return 0;
        }
    }
    return 0;
}
