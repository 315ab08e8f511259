// The two device queries the tool makes when a burn-mode device arrives: the stage and the
// private-area length (slot 0), and the private-area transfer (slot 1). Each opens the device on
// its path, sends one command and closes the device again, whatever the command did.
#include "burn_cmd.h"
#include "burn_usb.h"
#include "burncore_if.h"

#include <module_common.h>

namespace {

// Opens a USB record on path; 0 or a line.
int query_open(const char *path, burn_dev *dev) {
    memset(dev, 0, sizeof *dev);
    dev->flag = BURN_DEV_USB;
    int ret = usb_dev_open(path, dev);
    if (ret != 0 || dev->handle == 0) return __LINE__;
    return 0;
}

// Closes the record; a failed close fails only a query that had not failed before.
int query_close(burn_dev *dev, int ret) {
    int closed = usb_dev_close(dev);
    if (closed != 0 && ret == 0) return __LINE__;
    return ret;
}

}  // namespace

int DorvatGetDevInfo(void *, const char *dev_path, int *stage, int *value) {
    if (dev_path == NULL || stage == NULL || value == NULL) {
        LogPrint("err: %s %d ret=%d\n", __func__, __LINE__, __LINE__);
        return __LINE__;
    }
    *stage = 0;  // no stage unless the device named one
    burn_dev dev;
    int ret = query_open(dev_path, &dev);
    if (ret != 0) {
        LogPrint("err: %s %d ret=%d\n", __func__, __LINE__, ret);
        return ret;
    }
    burn_dev_info info;
    memset(&info, 0, sizeof info);
    ret = cmd_get_dev_info(&dev, NULL, &info);
    if (ret != 0) {
        ret = __LINE__;
    } else if (info.stage == 1) {
        *stage = STAGE_POL;
        *value = info.private_len;
    } else if (info.stage == 2) {
        *stage = STAGE_POM;
        *value = info.private_len;
    } else {
        LogPrint("err: %s %d stage byte %d\n", __func__, __LINE__, info.stage);
        ret = __LINE__;
    }
    ret = query_close(&dev, ret);
    if (ret != 0) LogPrint("err: %s %d ret=%d\n", __func__, __LINE__, ret);
    return ret;
}

int DorvatDataXfer(int *probe, const char *dev_path, int direction, void *buf, int len) {
    if (dev_path == NULL) {
        if (probe != NULL) *probe = 1;
        return 0;
    }
    // A negative length would become a transfer of gigabytes.
    if (buf == NULL || len <= 0) {
        LogPrint("err: %s %d ret=%d\n", __func__, __LINE__, __LINE__);
        return __LINE__;
    }
    burn_dev dev;
    int ret = query_open(dev_path, &dev);
    if (ret != 0) {
        LogPrint("err: %s %d ret=%d\n", __func__, __LINE__, ret);
        return ret;
    }
    ret = cmd_prv_xfer(&dev, NULL, (uint8_t)direction, buf, (uint32_t)len);
    if (ret != 0) ret = __LINE__;
    ret = query_close(&dev, ret);
    if (ret != 0) LogPrint("err: %s %d ret=%d\n", __func__, __LINE__, ret);
    return ret;
}
