// The engine's serial-line entries: the device's stage and value, the private-area transfer and
// the baud-rate change, on a record whose port the caller opened (and will close).
#include "burncore_if.h"

#include "burn_cmd.h"
#include "burn_uart.h"

#include <module_common.h>

int DorvatGetUartDevInfo(int, int, int *stage, int *value, burn_dev *uart) {
    if (stage != NULL) *stage = 0;  // no stage until the device has answered
    if (stage == NULL || value == NULL || uart == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    burn_dev_info info;
    memset(&info, 0, sizeof info);
    int ret = cmd_get_dev_info(uart, NULL, &info);
    if (ret != 0) {
        LogPrint("err: %s %d ret=%d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    if (info.stage == 1) {
        *stage = STAGE_POL;
    } else if (info.stage == 2) {
        *stage = STAGE_POM;
    } else {
        *stage = 0;
        LogPrint("Err: %s ret=%d GetMode=%d !\n", __func__, __LINE__, info.stage);
        return __LINE__;
    }
    // From protocol version 3 on the device reports no private-area length here.
    *value = info.rop_version < 3 ? info.private_len : 3;
    return 0;
}

int DorvatUartDataXfer(int, int, int direction, const void *buf, int len, burn_dev *uart) {
    if (buf == NULL || len == 0) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // A serial line has no private-area transfer: the command layer refuses it, so nothing is
    // reported as moved when nothing was.
    int ret = cmd_prv_xfer(uart, NULL, (uint8_t)direction, (void *)buf, (uint32_t)len);
    if (ret != 0) {
        LogPrint("Err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

int DorvatUartModifyBaudrate(uint32_t *port, int baudrate) {
    if (port == NULL || baudrate == 0) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    LogPrint("INFO:%s %d get baudrate = %d\n", __func__, __LINE__, baudrate);
    int ret = uart_modify_baudrate((HANDLE)(uintptr_t)*port, (uint32_t)baudrate);
    if (ret != 0) {
        LogPrint("Err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}
