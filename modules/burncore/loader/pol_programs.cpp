/* The loader stage's programs: the DRAM set-up program (a legacy boot image, written to its load
   address and not run) and the ELF programs pom_init and pom_main (loaded section by section and
   run at their entry point). */
#include "pol_stage.h"

#include "burn_modules.h"
#include "crc_engine.h"
#include "Elfile.h"
#include "pkg_access.h"
#include "pol_package.h"

#include <module_common.h>

#include <stdio.h>

namespace {

// Loads programs into device memory and starts them. The DRAM image is checked by its header and
// data CRCs before it is sent to the load address in its header. An ELF program is taken from the
// platform folder in product mode, otherwise extracted to the work folder, then sent section by
// section and started at its entry point. Where the caller asks for it, the run flag is cleared
// before the start and polled afterwards. Functions return 0 or a source line number, and the
// first failure skips the steps that depend on it.
const uint32_t kImageHeaderSize = 64;

// Header fields have their high byte first: 00 00 01 02 gives 258. The casts come before the
// shifts because a byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t big_endian(const uint8_t *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

const uint32_t kImageCrcPiece = 4096;

/* The CRC-32 of the size bytes of data behind the header, read piece by piece. The header's
   size is checked against the file first: a short file never makes the reader take more. */
int image_data_crc(FILE *fp, uint64_t file_len, uint32_t size, uint32_t *crc) {
    // Added in 64 bits: in 32 bits a size near 0xFFFFFFFF would wrap to a small number and pass.
    if (file_len < (uint64_t)kImageHeaderSize + size) {
        LogPrint("Err: %s %d image data of %u bytes, the file holds %llu\n", __func__, __LINE__, size,
                 (unsigned long long)(file_len > kImageHeaderSize ? file_len - kImageHeaderSize : 0));
        return __LINE__;
    }
    if (fseek(fp, kImageHeaderSize, SEEK_SET) != 0) return __LINE__;
    uint8_t piece[kImageCrcPiece];
    // The running value starts as all ones and is inverted once at the end, so it can be carried
    // from piece to piece. A size of 0 skips the loop and gives a CRC of 0.
    uint32_t value = 0xFFFFFFFFu;
    for (uint32_t done = 0; done < size;) {
        // A size of 10000 is read as 4096, 4096 and 1808 bytes, so bytes after the image data stay
        // out of the CRC.
        const uint32_t n = size - done < kImageCrcPiece ? size - done : kImageCrcPiece;
        if (fread(piece, 1, n, fp) != n) return __LINE__;
        value = crc32_update(value, piece, n);
        done += n;
    }
    *crc = ~value;
    return 0;
}

/* Where a program's section goes: its load address in device memory. */
struct section_target {
    burn_dev *dev;
    // Where the section's first byte goes, with the program's base already added.
    uint32_t address;
    // Largest transfer, handed on to the command with each call.
    uint32_t chunk;
};

// The callback given to ELFile_PutSection. at is the offset within the section, so consecutive
// calls land one after the other in device memory; ctx has to be a section_target.
int put_section(void *ctx, uint32_t at, void *bytes, uint32_t n) {
    const section_target *t = (const section_target *)ctx;
    return pol_cmd_xfer(t->dev, bytes, t->address + at, n, 0, t->chunk);
}

/* Waits for the run flag: 2000 ms, then up to three checks 2000 ms apart. Only a flag that was
   read and is not set yet is checked again; a read that failed (a device that no longer answers)
   ends the wait at once. */
int wait_run_flag(burn_dev *dev, const plug_para_t *plug) {
    Sleep(POL_RUN_WAIT_MS);
    for (int i = 0; i < POL_RUN_CHECKS; ++i) {
        int finished = 0;
        if (pol_read_run_flag(dev, plug, &finished) != 0) {
            LogPrint("err: %s %d\n", __func__, __LINE__);
            return __LINE__;
        }
        if (finished) return 0;
        LogPrint("err: %s %d\n", __func__, __LINE__);
        // No wait after the last check, as nothing would read the flag again. With three checks, a
        // flag that stays unset costs 6000 ms of waiting.
        if (i + 1 < POL_RUN_CHECKS) Sleep(POL_RUN_WAIT_MS);
    }
    return __LINE__;
}

}  // namespace

// Checks the whole image and gives its load address. *load is written just when both CRCs match,
// so the caller's value is unchanged after a failure.
int get_dram_bin_load_addr(const char *path, uint32_t *load) {
    if (path == NULL || load == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    FILE *fp = fopen(path, "rb");
    if (fp == NULL) {
        LogPrint("Err: %s %d failed to fopen %s!\n", __func__, __LINE__, path);
        return __LINE__;
    }
    int ret = 0;
    uint8_t header[kImageHeaderSize];
    if (fread(header, 1, sizeof header, fp) != sizeof header) {
        LogPrint("Err: %s %d failed to fread!\n", __func__, __LINE__);
        ret = __LINE__;
    }
    if (ret == 0) {
        // The header CRC is computed with its own field as zeros, so the stored value is saved
        // before bytes 4 to 7 are cleared. The fields read later, at 12, 16 and 24, are not
        // affected.
        uint32_t header_crc = big_endian(header + 4);
        memset(header + 4, 0, 4);
        uint32_t crc = crc32_buf(header, sizeof header);
        if (crc != header_crc) {
            LogPrint("Err: %s %d error crc: %x != %x!\n", __func__, __LINE__, crc, header_crc);
            ret = __LINE__;
        }
    }
    if (ret == 0) {
        uint32_t size = big_endian(header + 12);
        uint32_t data_crc = big_endian(header + 24);
        uint32_t crc = 0;
        // The file length is passed along so that a size field larger than the file is refused
        // before any data is read.
        if (image_data_crc(fp, get_file_length(path), size, &crc) != 0) {
            LogPrint("Err: %s %d failed to fread!\n", __func__, __LINE__);
            ret = __LINE__;
        } else if (crc != data_crc) {
            LogPrint("Err: %s %d error crc: %x != %x!\n", __func__, __LINE__, crc, data_crc);
            ret = __LINE__;
        }
    }
    if (ret == 0) *load = big_endian(header + 16);
    fclose(fp);
    return ret;
}

// Sends a file from its first byte to address, so an image's 64-byte header lands at the load
// address and its data right behind it. An address of 0 is refused.
int pol_down_file_to_dev(dorvat_thread_para *para, interface_center *center, burn_dev *dev, const plug_para_t *plug,
                         uint32_t address, const char *path) {
    // A transfer length of 0 has to be refused: fread would return 0 at once and the loop would
    // end as a success with nothing sent.
    if (para == NULL || plug == NULL || address == 0 || path == NULL || plug->pol_xfer_len == 0) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    if (find_interface(center, ROTCODEC_GUID) == NULL) {
        LogPrint("Err: %s %d no rotcodec\n", __func__, __LINE__);
        return __LINE__;
    }
    uint8_t *piece = (uint8_t *)__MemAlloc(plug->pol_xfer_len);
    if (piece == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    FILE *fp = fopen(path, "rb");
    if (fp == NULL) {
        LogPrint("Err: %s %d failed to fopen %s\n", __func__, __LINE__, path);
        __MemFree(piece);
        return __LINE__;
    }
    int ret = 0;
    for (;;) {
        size_t got = fread(piece, 1, plug->pol_xfer_len, fp);
        if (got == 0) break;
        if (pol_cmd_xfer(dev, piece, address, (uint32_t)got, 0, plug->pol_xfer_len) != 0) {
            LogPrint("Err: %s %d addr 0x%x\n", __func__, __LINE__, address);
            ret = __LINE__;
            break;
        }
        // Moves by a full piece even after a short one; the short piece is the last, so the larger
        // address is not used.
        address += plug->pol_xfer_len;
    }
    if (fclose(fp) != 0 && ret == 0) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        ret = __LINE__;
    }
    __MemFree(piece);
    return ret;
}

// Expects the image to be at path already; item is checked for NULL but not extracted here. The
// load address comes from the checked header, so a damaged image is refused before the device
// receives any of it.
int pol_down_dram_bin(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                      const char *item, const char *path) {
    if (para == NULL || item == NULL) {
        LogPrint("ERR: failed to down dram bin. ret = %d\n", __LINE__);
        return __LINE__;
    }
    pol_package pkg;
    int ret = pol_package_open(para, center, &pkg);
    uint32_t load = 0;
    if (ret == 0 && get_dram_bin_load_addr(path, &load) != 0) ret = __LINE__;
    if (ret == 0 && pol_down_file_to_dev(para, center, dev, plug, load, path) != 0) ret = __LINE__;
    // Also runs after a failed open, which may have left the handle open. Its own failure counts
    // if nothing failed before.
    if (pol_package_close(&pkg) != 0 && ret == 0) ret = __LINE__;
    if (ret != 0) LogPrint("ERR: failed to down dram bin. ret = %d\n", ret);
    return ret;
}

// Sends an ELF file's sections to their addresses plus base and returns the entry point through
// entry. It does not start the program.
int pol_down_app_data(burn_dev *dev, uint32_t base, uint32_t *entry, const char *path, uint32_t chunk) {
    if (entry == NULL || path == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    elf_handle *elf = ELFile_Open(path);
    if (elf == NULL) {
        LogPrint("Err: %s %d open %s\n", __func__, __LINE__, path);
        return __LINE__;
    }
    int ret = 0;
    uint16_t count = 0;
    if (ELFile_GetEInfo(elf, &count, entry) != 0) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        ret = __LINE__;
    }
    /* Every section must fit the device's address space before the first one is sent. */
    if (ret == 0 && ELFile_CheckLoad(elf, base) != 0) {
        LogPrint("Err: %s %d %s\n", __func__, __LINE__, path);
        ret = __LINE__;
    }
    for (int i = 0; ret == 0 && i < count; ++i) {
        uint32_t size = 0, address = 0, offset = 0;
        if (ELFile_GetSInfo(elf, &size, &address, &offset, i) != 0) {
            LogPrint("Err: %s %d section %d\n", __func__, __LINE__, i);
            ret = __LINE__;
            break;
        }
        // An empty section has nothing to send; it is skipped, not treated as an error.
        if (size == 0) {
            LogPrint("INFO: %s %d buf_len = 0 contine\n ", __func__, __LINE__);
            continue;
        }
        /* A section without bytes in the file (.bss) is memory to clear: it goes as zeros. */
        section_target target = {dev, address + base, chunk};
        if (ELFile_PutSection(elf, i, chunk, put_section, &target) != 0) {
            LogPrint("Err: %s %d section %d addr 0x%x\n", __func__, __LINE__, i, target.address);
            ret = __LINE__;
        }
    }
    if (ELFile_Close(elf) != 0) LogPrint("Err: %s %d close\n", __func__, __LINE__);
    return ret;
}

// Loads one ELF program and starts it. check picks the handling of the run flag: 1 clears it
// before the start and waits for it, another non-zero value waits without clearing, and 0 returns
// as soon as the start command succeeded.
int pol_down_run_app(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                     const char *item, uint32_t base, int check, int, uint8_t arg) {
    if (para == NULL || plug == NULL || item == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    const int product = pol_product_mode(para);
    char path[MAX_PATH];
    // In product mode the file is used where it lies; otherwise path names a temporary copy in the
    // work folder.
    int ret = product ? pol_platform_path(item, path) : pol_work_path(para, item, path);
    if (ret != 0) return __LINE__;

    pol_package pkg;
    ret = pol_package_open(para, center, &pkg);
    if (ret == 0 && !product && pol_package_extract(&pkg, item, path) != 0) ret = __LINE__;
    uint32_t entry = 0;
    if (ret == 0 && pol_down_app_data(dev, base, &entry, path, plug->pol_xfer_len) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        ret = __LINE__;
    }
    // The extracted copy is no longer needed once its sections are sent. It is removed after a
    // failed load too, and a failed removal counts if nothing failed before. Product files must
    // stay, hence the test.
    if (!product && remove(path) != 0 && ret == 0) {
        LogPrint("err: %s %d remove %s\n", __func__, __LINE__, path);
        ret = __LINE__;
    }
    // Has to come before the start: a flag left set by an earlier run would make the wait below
    // end at once.
    if (ret == 0 && check == 1 && pol_clear_run_flag(dev, plug) != 0) ret = __LINE__;
    if (ret == 0 && pol_run_app(dev, entry, arg) != 0) ret = __LINE__;
    if (ret == 0 && check != 0 && wait_run_flag(dev, plug) != 0) ret = __LINE__;
    if (pol_package_close(&pkg) != 0) LogPrint("err: %s %d\n", __func__, __LINE__);
    if (ret != 0) LogPrint("err: %s %d %s ret %d\n", __func__, __LINE__, item, ret);
    return ret;
}

// Runs pom_init with argument 0 and waits for its run flag, so success means the program reported
// that it finished.
int pol_init(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev, void *area) {
    if (area == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // The product name is a file in the platform folder; the other is both the package item and
    // its file name in the work folder.
    const char *item = pol_product_mode(para) ? "pom_init.bin" : "pom_init_item";
    int ret = pol_down_run_app(para, center, plug, dev, item, 0, 1, 0, 0);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

// Starts pom_main with argument 1 and check 0: success means that the program was loaded and the
// start command accepted, not that it has finished.
int pol_main(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev, void *area) {
    if (area == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    const char *item = pol_product_mode(para) ? "pom_main.bin" : "pom_main_item";
    int ret = pol_down_run_app(para, center, plug, dev, item, 0, 0, 0, 1);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}
