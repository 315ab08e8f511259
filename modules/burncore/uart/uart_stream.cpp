// The serial line's byte stream: reads that wait for the whole block in the input queue, writes
// after a purge of the output queue, and the transfer check code.
#include "burn_uart.h"

#include <module_common.h>

uint8_t uart_pro_ver = 0;
uint32_t fifo_cnt = 0;

uint32_t uart_cal_check_code(const void *buf, uint32_t len) {
    const uint8_t *bytes = (const uint8_t *)buf;
    uint32_t sum = 0;
    uint32_t words = len / 4;
    for (uint32_t i = 0; i < words; ++i) {
        const uint8_t *w = bytes + i * 4;
        sum += (uint32_t)w[0] | (uint32_t)w[1] << 8 | (uint32_t)w[2] << 16 | (uint32_t)w[3] << 24;
    }
    for (uint32_t i = words * 4; i < len; ++i) sum += bytes[i];
    return sum;
}

HANDLE uart_port_of(const burn_dev *dev) {
    return dev == NULL ? NULL : (HANDLE)(uintptr_t)dev->handle;
}

int uart_read(HANDLE port, void *buf, uint32_t len, uint32_t timeout_ms) {
    if (len > UART_READ_MAX) {
        LogPrint("Err: %s %d buffer overflow\n", __func__, __LINE__);
        return __LINE__;
    }
    if (timeout_ms == 0 || timeout_ms > UART_WAIT_MS) timeout_ms = UART_WAIT_MS;
    ULONGLONG start = GetTickCount64();
    COMSTAT status;
    DWORD errors = 0;
    for (;;) {
        memset(&status, 0, sizeof status);
        if (!ClearCommError(port, &errors, &status)) {
            // The port is gone (the adapter was pulled): nothing will ever arrive.
            LogPrint("Err: %s %d GetLastError() = %d\n", __func__, __LINE__, (int)GetLastError());
            return __LINE__;
        }
        if (status.cbInQue >= len) break;
        if (GetTickCount64() - start >= timeout_ms) {
            PurgeComm(port, PURGE_RXCLEAR);
            if (timeout_ms == UART_WAIT_MS)
                LogPrint("Err: %s %d no %u bytes from the device within %u ms\n", __func__, __LINE__, (unsigned)len,
                         (unsigned)timeout_ms);
            return __LINE__;
        }
        Sleep(0);  // give the rest of the time slice away; the queue is polled again at once
    }
    DWORD num = 0;
    if (!ReadFile(port, buf, len, &num, NULL)) {
        LogPrint("Err: %s %d GetLastError() = %d\n", __func__, __LINE__, (int)GetLastError());
        return __LINE__;
    }
    if (num != len) {
        LogPrint("Warn length = %d num = %d cbInQue = %d\n", (int)len, (int)num, (int)status.cbInQue);
        return __LINE__;
    }
    return 0;
}

int uart_write(HANDLE port, const void *buf, uint32_t len) {
    PurgeComm(port, PURGE_TXCLEAR);
    DWORD num = 0;
    if (!WriteFile(port, buf, len, &num, NULL) || num != len) {
        LogPrint("GetLastError() = %d\n", (int)GetLastError());
        return __LINE__;
    }
    return 0;
}
