// The main-stage transfer splitter: a 64-bit length goes out as pieces of the package's transfer
// length, the device address and the buffer advancing by each piece.
#include "burn_cmd.h"

#include <module_common.h>

int pom_cmd_xfer(burn_dev *dev, void *buf, uint32_t addr_low, uint32_t addr_high, uint32_t len_low, uint32_t len_high,
                 uint8_t target, uint8_t flags, uint16_t mode, uint32_t chunk) {
    if (dev == NULL || buf == NULL || (len_low == 0 && len_high == 0)) {
        LogPrint("err: %s %d src_buf %x len %d\n", __func__, __LINE__, (unsigned)(uintptr_t)buf, (int)len_low);
        return __LINE__;
    }
    if (chunk == 0) {
        // A piece of 0 bytes would never finish the transfer.
        LogPrint("err: %s %d chunk 0\n", __func__, __LINE__);
        return __LINE__;
    }
    uint64_t address = (uint64_t)addr_high << 32 | addr_low;
    uint64_t left = (uint64_t)len_high << 32 | len_low;
    uint8_t *at = (uint8_t *)buf;
    while (left != 0) {
        uint32_t piece = left >= chunk ? chunk : (uint32_t)left;
        int ret = cmd_pom_xfer(dev, at, address, piece, target, flags, mode);
        if (ret != 0) {
            LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
            return __LINE__;
        }
        address += piece;
        at += piece;
        left -= piece;
    }
    return 0;
}
