// Dump helpers: a buffer or a range of device memory written into a new file.
#include "spnd_param_block.h"

#include "burn_cmd.h"
#include "spnd_chip.h"

#include <module_common.h>

#include <stdio.h>

// Writes dump files, either from a buffer in one go or from device memory piece by piece through a
// transfer buffer. Both functions create or truncate the target file, keep the first error and
// still close the file after it. A failed dump can leave a partial file behind.
static int failed(const char *func, int line, int ret) {
    LogPrint("err: %s %d ret %d\n", func, line, ret);
    return line;
}

int save_buf_to_file(const void *buf, uint32_t len, const char *path) {
    // A NULL buffer is accepted with length 0 and produces an empty file.
    if ((buf == NULL && len != 0) || path == NULL) return failed(__func__, __LINE__, __LINE__);
    FILE *file = fopen(path, "wb");
    if (file == NULL) {
        LogPrint("err: %s %d fopen %s failed\n", __func__, __LINE__, path);
        return __LINE__;
    }
    int ret = 0;
    if (len != 0 && fwrite(buf, 1, len, file) != len) ret = failed(__func__, __LINE__, __LINE__);
    // Closing flushes buffered data, so a failure here can mean lost bytes and counts as an error.
    if (fclose(file) != 0 && ret == 0) ret = failed(__func__, __LINE__, __LINE__);
    return ret;
}

int save_to_file_from_dram(int flag, burn_dev *dev, const plug_para_t *plug, uint32_t address, uint32_t len,
                           const char *path) {
    // A zero flag is reported as a failure, before any file is touched. A zero transfer length
    // would give empty pieces and an endless loop.
    if (flag == 0 || path == NULL || dev == NULL || plug == NULL || plug->pom_xfer_len == 0)
        return failed(__func__, __LINE__, __LINE__);
    LogPrint("file_path=%s\n", path);
    uint8_t *buf = (uint8_t *)__MemAlloc(plug->pom_xfer_len);
    if (buf == NULL) return failed(__func__, __LINE__, __LINE__);
    FILE *file = fopen(path, "wb");
    if (file == NULL) {
        LogPrint("err: %s %d fopen %s failed\n", __func__, __LINE__, path);
        __MemFree(buf);
        return __LINE__;
    }
    int ret = 0;
    for (uint32_t done = 0; ret == 0 && done < len;) {
        // The last piece is the remainder: 2500 bytes with a transfer length of 1024 go as 1024,
        // 1024 and 452.
        uint32_t piece = len - done < plug->pom_xfer_len ? len - done : plug->pom_xfer_len;
        // The 64-bit sum keeps a range that crosses 4 GB from wrapping to address 0.
        uint64_t at = (uint64_t)address + done;
        LogPrint("INFO: dst_tmp %llx xfer_len %x\n", (unsigned long long)at, piece);
        if (cmd_pom_xfer(dev, buf, at, piece, SPND_TARGET_MEMORY, SPND_DIR_IN, SPND_MODE_MEMORY) != 0)
            ret = failed(__func__, __LINE__, __LINE__);
        else if (fwrite(buf, 1, piece, file) != piece)
            ret = failed(__func__, __LINE__, __LINE__);
        done += piece;
    }
    if (fclose(file) != 0 && ret == 0) ret = failed(__func__, __LINE__, __LINE__);
    __MemFree(buf);
    return ret;
}
