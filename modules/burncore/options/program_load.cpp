// ELF programs section by section and plain binaries block by block into device memory.
#include "program_load.h"

#include "burn_cmd.h"
#include "Elfile.h"

#include <module_common.h>

#include <stdio.h>
#include <string.h>

namespace {

// Where a program's section goes: its load address in device memory.
struct section_target {
    const plug_para_t *plug;
    burn_dev *dev;
    uint32_t address;
};

int put_section(void *ctx, uint32_t at, void *bytes, uint32_t n) {
    const section_target *t = (const section_target *)ctx;
    return pom_cmd_xfer(t->dev, bytes, t->address + at, 0, n, 0, PROGRAM_TARGET_MEMORY, 0, PROGRAM_MODE_MEMORY,
                        t->plug->pom_xfer_len);
}

// Writes every section of non-zero size at its address + base. *entry = the entry point,
// *first = the load address of section 0 when it is not empty, else the entry point.
int load_elf_sections(const plug_para_t *plug, burn_dev *dev, uint32_t base, const char *path, uint32_t *entry,
                      uint32_t *first) {
    if (plug == NULL || dev == NULL || path == NULL || entry == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    elf_handle *elf = ELFile_Open(path);
    if (elf == NULL) {
        LogPrint("err: %s %d open %s\n", __func__, __LINE__, path);
        return __LINE__;
    }
    int ret = 0;
    uint16_t count = 0;
    if (ELFile_GetEInfo(elf, &count, entry) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        ret = __LINE__;
    }
    // Every section must fit the device's address space before the first one is sent.
    if (ret == 0 && ELFile_CheckLoad(elf, base) != 0) {
        LogPrint("err: %s %d %s\n", __func__, __LINE__, path);
        ret = __LINE__;
    }
    if (first != NULL) *first = *entry;
    for (int i = 0; ret == 0 && i < count; ++i) {
        uint32_t size = 0, address = 0, offset = 0;
        if (ELFile_GetSInfo(elf, &size, &address, &offset, i) != 0) {
            LogPrint("err: %s %d section %d\n", __func__, __LINE__, i);
            ret = __LINE__;
            break;
        }
        if (size == 0) {
            LogPrint("INFO: %s %d buf_len = 0 continue.\n ", __func__, __LINE__);
            continue;
        }
        if (i == 0 && first != NULL) *first = address + base;
        // A section without bytes in the file (.bss) is memory to clear: it goes as zeros.
        section_target target = {plug, dev, address + base};
        if (ELFile_PutSection(elf, i, plug->pom_xfer_len, put_section, &target) != 0) {
            LogPrint("err: %s %d\n", __func__, __LINE__);
            ret = __LINE__;
        }
    }
    if (ELFile_Close(elf) != 0) LogPrint("err: %s %d close\n", __func__, __LINE__);
    return ret;
}

}  // namespace

int pom_down_app_data(const plug_para_t *plug, burn_dev *dev, uint32_t base, uint32_t *entry, const char *path) {
    return load_elf_sections(plug, dev, base, path, entry, NULL);
}

int pom_down_pod_data(const plug_para_t *plug, burn_dev *dev, uint32_t offset, uint32_t *run_address,
                      const char *path) {
    uint32_t entry = 0;
    int ret = load_elf_sections(plug, dev, offset, path, &entry, run_address);
    if (ret != 0) LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
    return ret;
}

int pom_down_pot_wdg(const plug_para_t *plug, burn_dev *dev, uint32_t address, uint32_t offset, const char *path) {
    if (plug == NULL || dev == NULL || path == NULL || plug->pom_xfer_len == 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    FILE *file = fopen(path, "rb");
    if (file == NULL) {
        LogPrint("err: %s %d fopen %s\n", __func__, __LINE__, path);
        return __LINE__;
    }
    const uint32_t piece = plug->pom_xfer_len;
    uint8_t *buf = (uint8_t *)__MemAlloc(piece);
    int ret = buf == NULL ? __LINE__ : 0;
    uint64_t at = (uint64_t)address + offset;
    while (ret == 0) {
        memset(buf, 0, piece);
        size_t got = fread(buf, 1, piece, file);
        if (got == 0) {
            LogPrint("INFO: %s %d \n", __func__, __LINE__);
            break;
        }
        if (pom_cmd_xfer(dev, buf, (uint32_t)at, (uint32_t)(at >> 32), (uint32_t)got, 0, PROGRAM_TARGET_MEMORY, 0,
                         PROGRAM_MODE_MEMORY, piece) != 0) {
            LogPrint("err: %s %d\n", __func__, __LINE__);
            ret = __LINE__;
        }
        at += piece;
    }
    __MemFree(buf);
    if (fclose(file) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        ret = __LINE__;
    }
    return ret;
}
