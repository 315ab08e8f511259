/* efat_tune2fs: rescales the boot sector of a FAT12/16 image to the device's sector size. */
#include "efat.h"

#include <stdio.h>

namespace {

uint16_t get16(const uint8_t *p, int at) {
    return static_cast<uint16_t>(p[at] | (p[at + 1] << 8));
}

uint32_t get32(const uint8_t *p, int at) {
    return static_cast<uint32_t>(p[at]) | (static_cast<uint32_t>(p[at + 1]) << 8) |
           (static_cast<uint32_t>(p[at + 2]) << 16) | (static_cast<uint32_t>(p[at + 3]) << 24);
}

void put16(uint8_t *p, int at, uint32_t v) {
    p[at] = static_cast<uint8_t>(v);
    p[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t *p, int at, uint32_t v) {
    for (int i = 0; i < 4; i++) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

bool valid_sector_size(uint32_t size) {
    return size >= EFAT_MIN_SECTOR_SIZE && size <= EFAT_MAX_SECTOR_SIZE && (size & (size - 1)) == 0;
}

bool tables_complete(const efat_dev_table *dev, const efat_port_table *port) {
    if (dev == NULL || port == NULL) return false;
    if (port->malloc == NULL || port->free == NULL || port->err_print == NULL || port->dbg_print == NULL ||
        port->memset == NULL || port->memcpy == NULL)
        return false;
    return dev->open != NULL && dev->read != NULL && dev->write != NULL && dev->close != NULL &&
           dev->get_sector_size != NULL && dev->sync != NULL;
}

/* Checks the boot sector in bs (old sector size, factor > 1) and rewrites its counts.
   Every count that places a region of the image (the FATs, the root directory, the data area)
   must divide by the factor; otherwise the rescaled file system would find its regions at other
   bytes than the image holds them. */
int adjust_fields(uint8_t *bs, uint32_t old_size, uint32_t factor) {
    uint32_t total16 = get16(bs, EFAT_BPB_TOTAL_SECTORS_16);
    uint32_t total = total16 != 0 ? total16 : get32(bs, EFAT_BPB_TOTAL_SECTORS_32);
    if (total % factor != 0) {
        efat_err_print("org_total_sectors = 0x%x", total);
        efat_err_print("org_total_sectors(0x%x) mod mul(0x%x) is not 0", total, factor);
        return -EFAT_EINVAL;
    }
    uint32_t fat_size = get16(bs, EFAT_BPB_FAT_SIZE_16);
    if (fat_size % factor != 0) {
        efat_err_print("org_fat_size = 0x%x", fat_size);
        efat_err_print("org_fat_size(0x%x) mod mul(0x%x) is not 0", fat_size, factor);
        return -EFAT_EINVAL;
    }
    uint32_t reserved_old = get16(bs, EFAT_BPB_RESERVED_SECTORS);
    uint32_t cluster = bs[EFAT_BPB_SECTORS_PER_CLUSTER] / factor;
    uint32_t reserved = reserved_old / factor;
    if (cluster == 0 || reserved == 0) {
        efat_err_print("invalid adjust param");
        efat_err_print("sector_size(BytsPerSec) = 0x%x", old_size * factor);
        efat_err_print("cluster_size(SecPerClus) = 0x%x", cluster);
        efat_err_print("rsv_sector_cnt = 0x%x", reserved);
        return -EFAT_EINVAL;
    }
    if (fat_size == 0) {
        /* FAT32 keeps its FAT size, FSInfo and backup boot sector elsewhere in sector units;
       rescaling only the FAT12/16 fields would break such an image. */
        efat_err_print("org_fat_size = 0x%x", fat_size);
        efat_err_print("org_fat_size(0x%x) is 0, fat32 image not supported", fat_size);
        return -EFAT_EINVAL;
    }
    if (bs[EFAT_BPB_SECTORS_PER_CLUSTER] % factor != 0) {
        /* A cluster must keep its bytes, or every cluster after the first would move. */
        efat_err_print("org_cluster_size(0x%x) mod mul(0x%x) is not 0", bs[EFAT_BPB_SECTORS_PER_CLUSTER], factor);
        return -EFAT_EINVAL;
    }
    if (reserved_old % factor != 0) {
        efat_err_print("org_rsv_sector_cnt = 0x%x", reserved_old);
        efat_err_print("org_rsv_sector_cnt(0x%x) mod mul(0x%x) is not 0", reserved_old, factor);
        return -EFAT_EINVAL;
    }
    uint32_t root_bytes = get16(bs, EFAT_BPB_ROOT_ENTRIES) * 32u;
    uint32_t root_sectors = (root_bytes + old_size - 1) / old_size;
    if (root_sectors % factor != 0) {
        efat_err_print("org_root_dir_sectors = 0x%x", root_sectors);
        efat_err_print("org_root_dir_sectors(0x%x) mod mul(0x%x) is not 0", root_sectors, factor);
        return -EFAT_EINVAL;
    }
    total /= factor;
    put16(bs, EFAT_BPB_BYTES_PER_SECTOR, old_size * factor);
    bs[EFAT_BPB_SECTORS_PER_CLUSTER] = static_cast<uint8_t>(cluster);
    put16(bs, EFAT_BPB_RESERVED_SECTORS, reserved);
    if (total <= 0xFFFF) {
        put16(bs, EFAT_BPB_TOTAL_SECTORS_16, total);
        put32(bs, EFAT_BPB_TOTAL_SECTORS_32, 0);
    } else {
        put16(bs, EFAT_BPB_TOTAL_SECTORS_16, 0);
        put32(bs, EFAT_BPB_TOTAL_SECTORS_32, total);
    }
    put16(bs, EFAT_BPB_FAT_SIZE_16, fat_size / factor);
    return 0;
}

int adjust_boot_sector(efat_handle handle, uint32_t new_size) {
    uint8_t *bs = static_cast<uint8_t *>(efat_malloc(new_size));
    if (bs == NULL) {
        efat_err_print("efat_malloc fail");
        return -EFAT_ENOMEM;
    }
    efat_memset(bs, 0, new_size);
    int ret = 0;
    uint32_t got = efat_dev_read(handle, bs, 0, 1);
    if (got != 1) {
        efat_err_print("efat_dev_read fail(%d)", static_cast<int>(got));
        ret = -EFAT_EIO;
        goto end;
    }
    {
        uint32_t old_size = get16(bs, EFAT_BPB_BYTES_PER_SECTOR);
        if (!valid_sector_size(old_size)) {
            efat_err_print("invalid org_sector_size(0x%x)", old_size);
            ret = -EFAT_EINVAL;
            goto end;
        }
        uint32_t factor = new_size / old_size;
        if (factor <= 1) goto end; /* already declares this size (or a larger one): nothing to do */
        ret = adjust_fields(bs, old_size, factor);
        if (ret != 0) goto end;
        uint32_t put = efat_dev_write(handle, bs, 0, 1);
        if (put != 1) {
            efat_err_print("efat_dev_write fail(%d)", static_cast<int>(put));
            ret = -EFAT_EIO;
            goto end;
        }
        if (efat_dev_sync(handle) != 0) {
            efat_err_print("efat_dev_sync fail");
            ret = -EFAT_EIO;
        }
    }
end:
    efat_free(bs);
    return ret;
}

}  // namespace

int efat_tune2fs(void *image) {
    /* Only the first registration counts; a later call finds the tables in place. */
    efat_register(efat_ramdisk_dev_table(), efat_ramdisk_port_table());
    if (!tables_complete(efat_registered_dev(), efat_registered_port())) return -EFAT_EINVAL;

    efat_handle handle = NULL;
    int ret = efat_dev_open(&handle, static_cast<const char *>(image));
    if (ret != 0) {
        /* The name is the image itself, not a text: show its address. */
        char name[2 * sizeof(void *) + 3];
        snprintf(name, sizeof(name), "%p", image);
        efat_err_print("efat_dev_open %s fail(%d)", name, ret);
        return -EFAT_EIO;
    }
    uint32_t new_size = efat_dev_get_sector_size(handle);
    if (new_size == 0) {
        efat_err_print("efat_dev_get_sector_size fail(0x%x)", new_size);
        efat_dev_close(handle);
        return -EFAT_EIO;
    }
    if (!valid_sector_size(new_size)) {
        efat_err_print("invalid sector_size(0x%x)", new_size);
        efat_dev_close(handle);
        return -EFAT_EINVAL;
    }
    ret = adjust_boot_sector(handle, new_size);
    efat_dev_close(handle);
    return ret;
}
