// The device's SPI-NAND parameter block: read back from device memory with its check word
// repaired, and written into every prevoke copy on the NAND at the prevoke's parameter sector.
#include "spnd_param_block.h"

#include "burn_cmd.h"
#include "burn_modules.h"
#include "pkg_access.h"
#include "spnd_chip.h"
#include "storage_types.h"
#include "sys_para.h"

#include <module_common.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Moves the device's parameter block in two separate steps with a file between them.
// upload_spnd_param reads the block from device memory into the file and repairs its check word
// there. down_spnd_param_to_dev then writes that file into each prevoke copy on the NAND, at a
// sector found from the partition defaults and a field in the prevoke item itself. Transfers go in
// pieces of at most pom_xfer_len bytes.
static int failed(const char *func, int line, int ret) {
    LogPrint("err: %s %d ret %d\n", func, line, ret);
    return line;
}

static int read_header(burn_dev *dev, const plug_para_t *plug, spnd_param_block *header) {
    // The header is read on its own first, because its length decides how much memory the caller
    // allocates.
    if (cmd_pom_xfer(dev, header, plug->spnd_param_addr, sizeof *header, SPND_TARGET_MEMORY, SPND_DIR_IN,
                     SPND_MODE_MEMORY) != 0)
        return failed(__func__, __LINE__, __LINE__);
    if (header->magic != SPND_PARAM_MAGIC) {
        LogPrint("err: error magic\n");
        return failed(__func__, __LINE__, __LINE__);
    }
    // Below 12 bytes the header itself would not fit; above 1 MiB the length word is not believed.
    if (header->total_len < SPND_PARAM_HEADER_LEN || header->total_len > SPND_PARAM_BLOCK_MAX) {
        LogPrint("err: %s %d block length 0x%x\n", __func__, __LINE__, header->total_len);
        return failed(__func__, __LINE__, __LINE__);
    }
    return 0;
}

// Reads the whole block into buf and appends it to file, piece by piece.
static int copy_block(burn_dev *dev, const plug_para_t *plug, uint8_t *buf, uint32_t total, FILE *file) {
    // A piece of 0 would never move done forward, and the loop would not end.
    if (plug->pom_xfer_len == 0) return failed(__func__, __LINE__, __LINE__);
    for (uint32_t done = 0; done < total;) {
        // The last piece is what remains: 10240 bytes in pieces of 4096 go as 4096, 4096 and 2048.
        uint32_t piece = total - done < plug->pom_xfer_len ? total - done : plug->pom_xfer_len;
        // Widened to 64 bits before the addition, so the address can't wrap at 4 GiB.
        if (cmd_pom_xfer(dev, buf + done, (uint64_t)plug->spnd_param_addr + done, piece, SPND_TARGET_MEMORY,
                         SPND_DIR_IN, SPND_MODE_MEMORY) != 0)
            return failed(__func__, __LINE__, __LINE__);
        if (fwrite(buf + done, 1, piece, file) != piece) return failed(__func__, __LINE__, __LINE__);
        done += piece;
    }
    return 0;
}

// total must cover at least the 12-byte header, which read_header has made sure of for the upload.
int spnd_param_file_repair(uint8_t *buf, uint32_t total, FILE *file) {
    if (buf == NULL || file == NULL) return failed(__func__, __LINE__, __LINE__);
    // The seek is also required by C between writing and reading on the same stream. Reading back
    // means the check word is worked out from what the file really holds.
    if (fseek(file, 0, SEEK_SET) != 0 || fread(buf, 1, total, file) != total)
        return failed(__func__, __LINE__, __LINE__);
    uint32_t magic;
    memcpy(&magic, buf, 4);
    if (magic != SPND_PARAM_MAGIC) {
        LogPrint("err: error magic\n");
        return failed(__func__, __LINE__, __LINE__);
    }
    int ret = get_check_data_for_spnd(buf, total);
    if (ret != 0) {
        LogPrint("err: cal_check_data failed ret=%d\n", ret);
        return failed(__func__, __LINE__, ret);
    }
    // Seeks again, now to switch from reading to writing. The check word lies in the header, so
    // the first 12 bytes are all that must be replaced.
    if (fseek(file, 0, SEEK_SET) != 0 || fwrite(buf, 1, SPND_PARAM_HEADER_LEN, file) != SPND_PARAM_HEADER_LEN)
        return failed(__func__, __LINE__, __LINE__);
    return 0;
}

int upload_spnd_param(dorvat_thread_para *para, burn_dev *dev, const plug_para_t *plug, const char *path) {
    if (para == NULL || dev == NULL || plug == NULL || path == NULL) return failed(__func__, __LINE__, __LINE__);
    spnd_param_block header;
    int ret = read_header(dev, plug, &header);
    if (ret != 0) return failed(__func__, __LINE__, ret);
    uint8_t *buf = (uint8_t *)__MemAlloc(header.total_len);
    if (buf == NULL) return failed(__func__, __LINE__, __LINE__);
    // "wb+" empties an existing file and allows the reading back that the repair needs.
    FILE *file = fopen(path, "wb+");
    if (file == NULL) {
        LogPrint("err: %s %d fopen %s failed\n", __func__, __LINE__, path);
        __MemFree(buf);
        return __LINE__;
    }
    ret = copy_block(dev, plug, buf, header.total_len, file);
    if (ret == 0) ret = spnd_param_file_repair(buf, header.total_len, file);
    // Buffered data may reach the disk only here, so a failed close fails the upload, unless an
    // earlier error is already held.
    if (fclose(file) != 0 && ret == 0) ret = failed(__func__, __LINE__, __LINE__);
    __MemFree(buf);
    return ret == 0 ? 0 : failed(__func__, __LINE__, ret);
}

int get_spnd_param_offset(dorvat_thread_para *para, interface_center *center, pkg_handle *handle, uint32_t *offset) {
    if (para == NULL || center == NULL || handle == NULL || offset == NULL) return failed(__func__, __LINE__, __LINE__);
    const pkgread_if *pkgread = (const pkgread_if *)find_interface(center, PKGREAD_GUID);
    const rotcodec_if *rotcodec = (const rotcodec_if *)find_interface(center, ROTCODEC_GUID);
    if (pkgread == NULL || rotcodec == NULL) return failed(__func__, __LINE__, __LINE__);
    char path[MAX_PATH];
    if (pkg_item_path(para->WorkDir, SPND_PREVOKE_ITEM, path) != 0) return failed(__func__, __LINE__, __LINE__);
    int ret = save_pkg_item_to_file(pkgread, rotcodec, handle, PKG_ITEM_SELECTOR, SPND_PREVOKE_ITEM, path);
    if (ret == 0) {
        // Bytes 56 and 57 hold the offset, low byte first: 0x40 0x01 gives 0x140, sector 320. The
        // full 64 bytes must be there, so a shorter item fails.
        uint8_t head[SPND_PREVOKE_HEAD];
        FILE *file = fopen(path, "rb");
        if (file == NULL) {
            ret = __LINE__;
        } else {
            if (fread(head, 1, sizeof head, file) != sizeof head) {
                LogPrint("err: failed to fread prevoke.\n");
                ret = __LINE__;
            } else {
                *offset = (uint32_t)head[SPND_PREVOKE_PARAM_OFFSET] | (uint32_t)head[SPND_PREVOKE_PARAM_OFFSET + 1]
                                                                          << 8;
            }
            fclose(file);
        }
    }
    remove(path);
    return ret == 0 ? 0 : failed(__func__, __LINE__, ret);
}

// Prevoke start, step and copies: words 2..4 of the "SYS" group, 3..5 of the built-in row.
static int prevoke_placement(dorvat_thread_para *para, interface_center *center, uint32_t out[3]) {
    mbr_para_t *sys = NULL;
    if (get_mbr_para(para, center, STORAGE_SPI_NAND, &sys) == 0 && sys != NULL) {
        // Copies three neighbouring words, so out holds start, step and number of copies in that
        // order. The built-in row has them one word later.
        memcpy(out, &sys->word[2], 3 * sizeof(uint32_t));
        return 0;
    }
    const mbr_para_t *row = NULL;
    if (get_mbr_item(STORAGE_SPI_NAND, &row) != 0 || row == NULL) return failed(__func__, __LINE__, __LINE__);
    memcpy(out, &row->word[3], 3 * sizeof(uint32_t));
    return 0;
}

static int write_copy(burn_dev *dev, FILE *file, uint8_t *buf, uint32_t piece, uint64_t length, uint64_t dest) {
    // Each copy starts again from the beginning of the file, as the previous one left the position
    // at its end.
    if (fseek(file, 0, SEEK_SET) != 0) {
        LogPrint("err: failed to fseek\n");
        return failed(__func__, __LINE__, __LINE__);
    }
    for (uint64_t done = 0; done < length;) {
        // n never exceeds piece, the size of buf.
        uint32_t n = length - done < piece ? (uint32_t)(length - done) : piece;
        if (fread(buf, 1, n, file) != n) {
            LogPrint("err: failed to fread\n");
            return failed(__func__, __LINE__, __LINE__);
        }
        if (cmd_pom_xfer(dev, buf, dest + done, n, SPND_TARGET_NAND, SPND_DIR_OUT, 0) != 0)
            return failed(__func__, __LINE__, __LINE__);
        done += n;
    }
    return 0;
}

int down_spnd_param_to_dev(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                           pkg_handle *handle, const char *path) {
    if (para == NULL || center == NULL || plug == NULL || dev == NULL || handle == NULL || path == NULL)
        return failed(__func__, __LINE__, __LINE__);
    uint32_t prevoke[3];  // start, step, copies (sectors)
    // Placement, file length and offset are all settled before the first write, so an error in
    // them leaves the NAND as it was.
    int ret = prevoke_placement(para, center, prevoke);
    if (ret != 0) return failed(__func__, __LINE__, ret);
    uint64_t length = get_file_length(path);
    LogPrint("INFO: %s %d spnd_param_len 0x%x\n", __func__, __LINE__, (unsigned)length);
    if (length == 0 || length > SPND_PARAM_BLOCK_MAX || plug->pom_xfer_len == 0)
        return failed(__func__, __LINE__, __LINE__);
    // A block shorter than one transfer needs no larger buffer. The cast loses nothing, as length
    // is at most 1 MiB here.
    uint32_t piece = plug->pom_xfer_len < length ? plug->pom_xfer_len : (uint32_t)length;
    uint32_t offset = 0;
    ret = get_spnd_param_offset(para, center, handle, &offset);
    if (ret != 0) return failed(__func__, __LINE__, ret);
    FILE *file = fopen(path, "rb");
    if (file == NULL) {
        LogPrint("err: %s %d fopen %s failed\n", __func__, __LINE__, path);
        return __LINE__;
    }
    uint8_t *buf = (uint8_t *)__MemAlloc(piece);
    // A failed allocation only sets ret, which skips the loop and leads into the common cleanup.
    if (buf == NULL) ret = __LINE__;
    for (uint32_t i = 0; ret == 0 && i < prevoke[2]; ++i) {
        // With start 8, step 256 and offset 16, copy 1 goes to sector 256 + 8 + 16 = 280, byte
        // 143360. The 64-bit cast keeps a large step from overflowing.
        uint64_t dest = ((uint64_t)i * prevoke[1] + prevoke[0] + offset) * 512;
        LogPrint("INFO: %s %d dest_addr = %llx\n", __func__, __LINE__, (unsigned long long)dest);
        // The first error stops the loop; copies written before it stay on the NAND.
        ret = write_copy(dev, file, buf, piece, length, dest);
    }
    fclose(file);
    if (buf != NULL) __MemFree(buf);
    return ret == 0 ? 0 : failed(__func__, __LINE__, ret);
}
