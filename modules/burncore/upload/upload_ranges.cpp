// Dumps of storage ranges into files: one range, one partition, one package item's length, and
// the walks over the partitions, the boot item copies, the EFI area and the whole disk.
#include "upload.h"

#include "boot_items.h"
#include "burn_cmd.h"
#include "burn_items.h"
#include "burn_msg.h"
#include "pkg_access.h"
#include "spnd_nftl.h"
#include "storage_types.h"

#include <module_common.h>

#include <stdio.h>
#include <string.h>

namespace {

// Every read goes through read_piece, which moves at most one pom_xfer_len into a buffer and
// appends it to the open dump. Three loops are built on it, differing in where the length comes
// from and how progress is counted. The pom_upload_ functions find the ranges, from the partition
// table or from get_boot_placement, and hand them to save_to_file_from_dev or
// upload_partition_item_from_dev. piece_usable must pass before the buffer is allocated. A failed
// piece ends its loop, but the file is still closed and stays on disk with what was written.
#define SECTOR 512u

// Rounds up to whole sectors: 1 and 512 both give 512, 513 gives 1024, and 0 stays 0.
uint64_t round_up_sector(uint64_t bytes) {
    return (bytes + SECTOR - 1) / SECTOR * SECTOR;
}

// "<WorkDir>/<name>.ulf"; the name must be a plain file name.
int dump_path(const dorvat_thread_para *para, const char *name, char out[MAX_PATH]) {
    char base[MAX_PATH];
    if (pkg_item_path(para->WorkDir, name, base) != 0) return __LINE__;
    int n = snprintf(out, MAX_PATH, "%s.ulf", base);
    // snprintf returns the length it needed, so MAX_PATH or more means the name was cut off; that
    // is refused rather than opening a file under a shortened name.
    return n < 0 || n >= MAX_PATH ? __LINE__ : 0;
}

// Opens the dump for writing and leaves its path in path. An existing file of that name is
// emptied. Returns NULL after logging the reason; otherwise the caller has to close the file,
// which the loops do through close_dump.
FILE *create_dump(const dorvat_thread_para *para, const char *name, char path[MAX_PATH]) {
    if (dump_path(para, name, path) != 0) {
        LogPrint("err: %s %d dump name %s\n", __FILE__, __LINE__, name);
        return NULL;
    }
    LogPrint("file_path=%s\n", path);
    FILE *file = fopen(path, "wb");
    if (file == NULL) LogPrint("err: %s %d fopen %s failed\n", __FILE__, __LINE__, path);
    return file;
}

// Reads len bytes at the byte address from the storage and appends them to file.
int read_piece(burn_dev *dev, const plug_para_t *plug, uint8_t *buf, uint64_t address, uint32_t len,
               uint32_t storage_type, uint16_t mode, FILE *file) {
    // Bytes that a transfer leaves unfilled reach the file as zeros and not as remains of the
    // previous piece.
    memset(buf, 0, len);
    // The command takes the byte address in two halves: 0x123456000 goes out as low 0x23456000 and
    // high 0x1.
    int ret = pom_cmd_xfer(dev, buf, (uint32_t)address, (uint32_t)(address >> 32), len, 0, (uint8_t)storage_type,
                           BURN_CBW_DIR_IN, mode, plug->pom_xfer_len);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    if (fwrite(buf, 1, len, file) != len) {
        LogPrint("err: %s %d write\n", __func__, __LINE__);
        return __LINE__;
    }
    return 0;
}

// fclose writes out what is still buffered, so its failure means an incomplete dump and turns a
// result of 0 into an error. An earlier error is kept, as it is nearer the cause.
int close_dump(FILE *file, int ret) {
    if (fclose(file) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return ret != 0 ? ret : __LINE__;
    }
    return ret;
}

// The transfer mode of a partition: its kind, with kinds 3 and 4 read as 1.
uint16_t partition_mode(uint32_t flags) {
    uint32_t kind = IMBR_KIND(flags);
    return (uint16_t)(kind == 3 || kind == 4 ? 1 : kind);
}

// A progress divisor that is never 0 (a dump shorter than the steps counts in whole steps).
uint64_t step_of(uint64_t length, unsigned steps) {
    uint64_t step = length / steps;
    return step == 0 ? 1 : step;
}

// Also refuses a null plug, so callers can test it in the same condition as their other arguments.
// With a length of 1000, for example, a full piece would be rounded up to 1024 and run past the
// end of the buffer.
bool piece_usable(const plug_para_t *plug) {
    // Pieces are rounded up to whole sectors inside a buffer of one piece.
    if (plug == NULL || plug->pom_xfer_len == 0 || plug->pom_xfer_len % SECTOR != 0) {
        LogPrint("err: pom_xfer_len 0x%x is not whole sectors\n", plug == NULL ? 0 : plug->pom_xfer_len);
        return false;
    }
    return true;
}

}  // namespace

int save_to_file_from_dev(dorvat_thread_para *para, burn_dev *dev, const plug_para_t *plug, uint64_t start,
                          uint64_t sectors, const char *name, uint32_t storage_type, uint16_t mode) {
    if (para == NULL || name == NULL || !piece_usable(plug)) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    uint64_t address = start * SECTOR;
    // With 0 sectors the loop below does not run, and the result is an empty file and 0;
    // upload_partition_item_from_dev refuses that case instead.
    const uint64_t length = sectors * SECTOR;
    const uint64_t end = address + length;
    const uint64_t step = step_of(length, 97);
    unsigned last = (unsigned)(address / step);
    // Values of 3 and below are not sent, because the flow reported 3 while preparing the device.
    if (last < 3) last = 3;
    uint8_t *buf = (uint8_t *)__MemAlloc(plug->pom_xfer_len);
    if (buf == NULL) return __LINE__;
    char path[MAX_PATH];
    FILE *file = create_dump(para, name, path);
    if (file == NULL) {
        __MemFree(buf);
        return __LINE__;
    }
    int ret = 0;
    while (address < end) {
        uint64_t left = end - address;
        // Both operands are whole sectors here, so the rounding changes nothing. 380 sectors are
        // 194560 bytes; with a pom_xfer_len of 65536 they are read as 65536, 65536 and 63488.
        uint32_t piece = (uint32_t)round_up_sector(left < plug->pom_xfer_len ? left : plug->pom_xfer_len);
        if (read_piece(dev, plug, buf, address, piece, storage_type, mode, file) != 0) {
            ret = __LINE__;
            break;
        }
        address += piece;
        unsigned p = (unsigned)(address / step);
        // A message goes out only when the value has grown, not for each piece.
        if (p > last) {
            last = p;
            send_progress_msg(para, p);
        }
    }
    __MemFree(buf);
    return close_dump(file, ret);
}

int upload_partition_item_from_dev(dorvat_thread_para *para, burn_dev *dev, const plug_para_t *plug, uint64_t start,
                                   uint64_t sectors, const char *name, uint32_t storage_type, uint64_t total,
                                   uint64_t done_before, uint32_t flags) {
    if (para == NULL || sectors == 0 || name == NULL || !piece_usable(plug)) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    const uint64_t base = start * SECTOR;
    const uint64_t length = sectors * SECTOR;
    const uint32_t xfer = plug->pom_xfer_len;
    const uint16_t mode = partition_mode(flags);
    // Steps are measured against the whole dump, not this partition. With a total of 95 MiB a step
    // is 1 MiB; if 40 MiB were done before, last starts at 40 and the first message is 41, so
    // progress continues across partitions.
    const uint64_t step = step_of(total, 95);
    unsigned last = (unsigned)(done_before / step);
    // The device dump has already reported 4, and this floor makes 6 the lowest value sent from
    // here.
    if (last < 5) last = 5;
    uint8_t *buf = (uint8_t *)__MemAlloc(xfer);
    if (buf == NULL) return __LINE__;
    LogPrint("INFO: %s %d item_name %s \n", __func__, __LINE__, name);
    char path[MAX_PATH];
    FILE *file = create_dump(para, name, path);
    if (file == NULL) {
        __MemFree(buf);
        return __LINE__;
    }
    int ret = 0;
    uint64_t done = 0;
    while (ret == 0 && done < length) {
        // Full pieces are used while more than one piece is left; the remainder, at most xfer
        // bytes, is the last one.
        uint32_t piece = done + xfer < length ? xfer : (uint32_t)round_up_sector(length - done);
        if (read_piece(dev, plug, buf, base + done, piece, storage_type, mode, file) != 0) {
            ret = __LINE__;
            break;
        }
        done += piece;
        unsigned p = (unsigned)((done_before + done) / step);
        // Needed because step is rounded down: a total of 1024 bytes gives a step of 10, and the
        // finished dump would come out as 102.
        if (p > 95) p = 95;
        if (p > last) {
            last = p;
            LogPrint("INFO: send_progress_msg %d \n", p);
            send_progress_msg(para, p);
        }
    }
    __MemFree(buf);
    return close_dump(file, ret);
}

int upload_pkg_item_from_dev(dorvat_thread_para *para, interface_center *center, burn_dev *dev, const plug_para_t *plug,
                             uint32_t start, int enable, const char *item_name, uint32_t storage_type, uint16_t mode) {
    // An enable of 0 is reported as a failure, not passed over, so the caller must decide
    // beforehand whether the item is to be read.
    if (para == NULL || enable == 0 || item_name == NULL || !piece_usable(plug)) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    item_info info;
    memset(&info, 0, sizeof info);
    // The package supplies only the length; the bytes written to the file come from the device.
    if (get_item_info_by_name(para, center, item_name, &info) != 0) return __LINE__;
    LogPrint("INFO: %s %d item_info.filename %s item_info.itemlen_lo %d item_info.filelen_lo %d\n", __func__, __LINE__,
             info.name, (int)info.stored_len, (int)info.file_len);
    uint8_t *buf = (uint8_t *)__MemAlloc(plug->pom_xfer_len);
    if (buf == NULL) return __LINE__;
    char path[MAX_PATH];
    FILE *file = create_dump(para, item_name, path);
    if (file == NULL) {
        __MemFree(buf);
        return __LINE__;
    }
    int ret = 0;
    // The product and the later additions are 32-bit, so the range has to lie within the first 4
    // GiB, that is below sector 8388608.
    uint32_t address = start * SECTOR;  // a 32-bit address, as the device's boot area is
    for (uint64_t done = 0; done < info.stored_len;) {
        uint64_t left = info.stored_len - done;
        // stored_len need not be whole sectors, so the last piece can go past it: a length of 1000
        // reads and writes 1024 bytes. The file can thus be up to 511 bytes longer than the item,
        // and done may end above stored_len.
        uint32_t piece = (uint32_t)round_up_sector(left < plug->pom_xfer_len ? left : plug->pom_xfer_len);
        if (read_piece(dev, plug, buf, address, piece, storage_type, mode, file) != 0) {
            ret = __LINE__;
            break;
        }
        address += piece;
        done += piece;
    }
    __MemFree(buf);
    return close_dump(file, ret);
}

// Walks the table twice: first to add up the bytes of the partitions in use, which scales the
// progress, then to dump them one by one. The first partition that fails ends the walk.
int pom_upload_pkg_fw(dorvat_thread_para *para, interface_center *center, burn_dev *dev, const plug_para_t *plug,
                      const burn_imbr_record *record, uint32_t storage_type) {
    if (para == NULL || record == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    uint32_t rsvd = 0;
    if (storage_type == STORAGE_SPI_NAND && get_spnd_raw_rsvd_len(para, center, record, &rsvd) != 0) return __LINE__;
    LogPrint("INFO: %s %d \n", __func__, __LINE__);
    // Entries not in use are passed over: a gap in the table does not end the dump.
    const int count = imbr_entry_count(record);
    uint64_t total = 0;
    for (int i = 0; i < count; ++i) {
        const burn_imbr_partition *part = imbr_partition(record, i);
        // The cast keeps the product in 64 bits; in 32 bits a partition of 8388608 sectors (4 GiB)
        // would count as 0.
        if (part != NULL && part->in_use) total += (uint64_t)part->length * SECTOR;
    }
    LogPrint("INFO: %s %d pkg_size %llx\n", __func__, __LINE__, (unsigned long long)total);
    uint64_t done = 0;
    for (int i = 0; i < count; ++i) {
        const burn_imbr_partition *part = imbr_partition(record, i);
        // Must pass over the same entries as the sum above, or done would not end at total.
        if (part == NULL || !part->in_use) continue;
        char name[12];
        imbr_partition_name(part, name);
        uint64_t start = part->start;
        // For this kind on SPI-NAND the table's start includes the reserved length, which the read
        // address must leave out: start 0x2000 with 0x800 reserved is read from 0x1800. start is
        // unsigned, so rsvd must not be larger than it.
        if (storage_type == STORAGE_SPI_NAND && IMBR_KIND(part->flags) == IMBR_KIND_NFTL) start -= rsvd;
        LogPrint("INFO: %s %d imbr_para->Partition[i].name %s addr %x len %x cur_down_size %llx\n", __func__, __LINE__,
                 name, part->start, part->length, (unsigned long long)done);
        if (upload_partition_item_from_dev(para, dev, plug, start, part->length, name, storage_type, total, done,
                                           part->flags) != 0) {
            LogPrint("err: %s %d\n", __func__, __LINE__);
            return __LINE__;
        }
        // Added only after the partition is complete; it is the done_before of the next one.
        done += (uint64_t)part->length * SECTOR;
    }
    return 0;
}

// Dumps each copy into a file of its own, numbered from 0, with a fixed length of
// UPLOAD_PREVOKE_SECTORS. With a start of 64 and a step of 1024, copy 2 is read from sector 2112.
// If the placement gives 0 copies, no file is made and the result is 0.
int pom_upload_prevoke(dorvat_thread_para *para, interface_center *center, burn_dev *dev, const plug_para_t *plug,
                       uint32_t storage_type) {
    boot_placement place;
    if (get_boot_placement(para, center, storage_type, &place) != 0) return __LINE__;
    for (uint32_t i = 0; i < place.prevoke_copies; ++i) {
        char name[32];
        snprintf(name, sizeof name, "%s%d", PREVOKE_ITEM, (int)i);
        if (save_to_file_from_dev(para, dev, plug, (uint64_t)place.prevoke_start + (uint64_t)i * place.prevoke_step,
                                  UPLOAD_PREVOKE_SECTORS, name, storage_type, 0) != 0)
            return __LINE__;
    }
    return 0;
}

// Reads a fixed 4096 sectors (2 MiB) from tailgon_start, whatever the length of the item in the
// package. The transfer mode is 1 on SPI-NAND and 0 on other storage.
int pom_upload_tailgon(dorvat_thread_para *para, interface_center *center, burn_dev *dev, const plug_para_t *plug,
                       uint32_t storage_type) {
    LogPrint("INFO: %s %d\n", __func__, __LINE__);
    boot_placement place;
    if (get_boot_placement(para, center, storage_type, &place) != 0) return __LINE__;
    return save_to_file_from_dev(para, dev, plug, place.tailgon_start, UPLOAD_TAILGON_SECTORS, TAILGON_ITEM,
                                 storage_type, storage_type == STORAGE_SPI_NAND ? 1 : 0) == 0
               ? 0
               : __LINE__;
}

int pom_upload_efi(dorvat_thread_para *para, interface_center *center, burn_dev *dev, const plug_para_t *plug,
                   uint32_t storage_type) {
    LogPrint("INFO: %s %d\n", __func__, __LINE__);
    boot_placement place;
    if (get_boot_placement(para, center, storage_type, &place) != 0) return __LINE__;
    // A placement without an EFI area is no failure: nothing is read and no file is created.
    if (place.gpt_len == 0) return 0;
    return save_to_file_from_dev(para, dev, plug, place.gpt_start, place.gpt_len, "UEFI", storage_type,
                                 storage_type == STORAGE_SPI_NAND ? 2 : 0) == 0
               ? 0
               : __LINE__;
}

int pom_upload_embr(dorvat_thread_para *para, burn_dev *dev, const plug_para_t *plug, uint32_t storage_type) {
    LogPrint("INFO: %s %d\n", __func__, __LINE__);
    boot_placement place;
    // Always the built-in defaults row: no block or modules are given for the "SYS" group.
    if (get_boot_placement(NULL, NULL, storage_type, &place) != 0) return __LINE__;
    if (place.gpt_len == 0) return 0;
    // Same range fields and modes as pom_upload_efi, but under another file name, so the two dumps
    // do not overwrite each other.
    return save_to_file_from_dev(para, dev, plug, place.gpt_start, place.gpt_len, "EMBR", storage_type,
                                 storage_type == STORAGE_SPI_NAND ? 2 : 0) == 0
               ? 0
               : __LINE__;
}

// Treats the storage as a single range from sector 0 and reads it in mode 0 for every storage
// type, whereas the tailgon and EFI dumps switch mode on SPI-NAND. Progress comes from
// save_to_file_from_dev.
int pom_upload_total_disk(dorvat_thread_para *para, burn_dev *dev, const plug_para_t *plug, uint32_t storage_type,
                          uint32_t capacity) {
    LogPrint("INFO: %s %d\n", __func__, __LINE__);
    return save_to_file_from_dev(para, dev, plug, 0, capacity, "disk", storage_type, 0) == 0 ? 0 : __LINE__;
}
