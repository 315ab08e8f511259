// The command layer's USB and serial-line dispatch. For USB each command zeroes a 31-byte block,
// sets signature 0 and (for all but command 51) the next tag, fills its operands and hands the
// block to its sender. On a serial line each command calls its serial form, which builds its own
// block and runs its own tries; the transfers move their data in pieces of the device's FIFO.
#include "burn_cmd.h"

#include "burn_uart.h"
#include "burn_usb.h"

#include <module_common.h>

namespace {

// Stores the low byte first, so 0x1234 becomes 34 12. Writing single bytes keeps the result
// independent of the host's byte order and lets the target sit at an odd offset such as cb[1].
void put16(uint8_t *at, uint16_t value) {
    at[0] = (uint8_t)value;
    at[1] = (uint8_t)(value >> 8);
}
// Low half first, so 0x12345678 is stored as 78 56 34 12.
void put32(uint8_t *at, uint32_t value) {
    put16(at, (uint16_t)value);
    put16(at + 2, (uint16_t)(value >> 16));
}
// Fills eight bytes, low word first; at cb[1] it occupies cb[1] to cb[8], which is why lengths
// follow at cb[9].
void put64(uint8_t *at, uint64_t value) {
    put32(at, (uint32_t)value);
    put32(at + 4, (uint32_t)(value >> 32));
}

// A zeroed USB block with signature 0 and, when tagged, the next tag.
burn_cbw usb_block(bool tagged) {
    burn_cbw cbw;
    memset(&cbw, 0, sizeof cbw);
    cbw.signature = 0;
    if (tagged) cbw.tag = next_cbw_tag();
    return cbw;
}

// Any flag other than BURN_DEV_SERIAL takes the USB path, including values this code does not
// name.
bool is_usb(const burn_dev *dev) {
    return dev->flag != BURN_DEV_SERIAL;
}

// The USB device of a USB record; NULL (logged) when the record names none.
v_dev *usb_device(const burn_dev *dev, const char *caller) {
    v_dev *usb = usb_dev_of(dev);
    if (usb == NULL) LogPrint("Err: %s %d no usb device behind handle %u\n", caller, __LINE__, dev->handle);
    return usb;
}

// The opened port of a serial record; NULL (logged) when the record holds none.
HANDLE serial_port(const burn_dev *dev, const char *caller) {
    HANDLE port = uart_port_of(dev);
    if (port == NULL) LogPrint("Err: %s %d no serial port in the record\n", caller, __LINE__);
    return port;
}

// Returns ret unchanged so that callers can log and return in one statement. The line is passed in
// because __LINE__ used here would name this helper instead of the failing place.
int failed(const char *caller, int line, int ret) {
    LogPrint("err: %s %d ret %d\n", caller, line, ret);
    return ret;
}

// ---- USB block builders: each fills the block the command table describes and runs its sender ----

int v_get_inf(v_dev *usb, void *buf) {
    // No command byte is set here, so the block reaches v_get_inf_s with cb[0] still 0.
    burn_cbw cbw = usb_block(true);
    cbw.data_len = sizeof(burn_dev_info);
    return v_get_inf_s(usb, &cbw, buf, sizeof(burn_dev_info));
}

int v_dis_dev(v_dev *usb) {
    burn_cbw cbw = usb_block(true);
    cbw.data_len = 0;
    cbw.cb[0] = BURN_CMD_DISCONNECT;
    return v_dis_dev_s(usb, &cbw, NULL, 0);
}

int v_l_xfer(v_dev *usb, void *buf, uint32_t address, uint32_t len, uint8_t flags) {
    burn_cbw cbw = usb_block(true);
    // The length is written twice: as the data size in the block header and as an operand in cb[5]
    // to cb[8]. Both must agree with the len passed to the sender.
    cbw.data_len = len;
    cbw.flags = flags;
    cbw.cb[0] = BURN_CMD_POL_XFER;
    put32(&cbw.cb[1], address);
    put32(&cbw.cb[5], len);
    return v_l_xfer_s(usb, &cbw, buf, len);
}

int v_l_run(v_dev *usb, uint32_t address, uint8_t arg) {
    burn_cbw cbw = usb_block(true);
    cbw.data_len = 0;
    cbw.cb[0] = BURN_CMD_POL_RUN;
    put32(&cbw.cb[1], address);
    // The argument goes to cb[13]; cb[5] to cb[12] stay zero from usb_block.
    cbw.cb[13] = arg;
    return v_l_run_s(usb, &cbw, NULL, 0);
}

int v_m_xfer(v_dev *usb, void *buf, uint64_t address, uint32_t len, uint8_t target, uint8_t flags, uint16_t mode) {
    burn_cbw cbw = usb_block(true);
    cbw.data_len = len;
    cbw.flags = flags;
    cbw.cb[0] = BURN_CMD_POM_XFER;
    // The 64-bit address moves the length operand to cb[9], compared with cb[5] in v_l_xfer.
    put64(&cbw.cb[1], address);
    put32(&cbw.cb[9], len);
    cbw.cb[13] = target;
    cbw.cb[14] = (uint8_t)mode;
    // The mode is split over two bytes, and only bit 8 survives from its upper half. Mode 0x0301
    // gives cb[14] = 0x01 and cb[15] = 1, while 0x0200 gives 0 in both.
    cbw.cb[15] = (uint8_t)((mode >> 8) & 1);
    return v_m_xfer_s(usb, &cbw, buf, len);
}

int v_m_run(v_dev *usb, uint32_t address, uint8_t first, uint8_t second) {
    burn_cbw cbw = usb_block(true);
    cbw.data_len = 0;
    cbw.cb[0] = BURN_CMD_POM_RUN;
    put32(&cbw.cb[1], address);
    // The two arguments go to cb[14] and cb[15]; cb[13], which holds the argument in v_l_run,
    // stays zero.
    cbw.cb[14] = first;
    cbw.cb[15] = second;
    return v_m_run_s(usb, &cbw, NULL, 0);
}

int v_dat_xfer(v_dev *usb, uint8_t flags, void *buf, uint32_t len) {
    burn_cbw cbw = usb_block(true);
    cbw.data_len = len;
    // Only the direction and length are filled in; cb[0] is still 0 when v_dat_xfer_s receives the
    // block.
    cbw.flags = flags;
    return v_dat_xfer_s(usb, &cbw, buf, len);
}

int v_send_close_cmd(v_dev *usb, uint8_t arg) {
    burn_cbw cbw = usb_block(true);
    cbw.cb[0] = BURN_CMD_CLOSE_STORAGE;
    cbw.cb[13] = arg;
    // Goes out through usb_send_cmd without a buffer, and data_len stays 0 from the zeroed block.
    return usb_send_cmd(usb, &cbw);
}

int v_send_erase_cmd(v_dev *usb, uint64_t start, uint64_t len, uint8_t arg1, uint8_t arg2) {
    burn_cbw cbw = usb_block(true);
    // data_len carries the upper half of the erase length here, not a payload size. A length of
    // 0x180000000 gives data_len = 1 and 0x80000000 in cb[9] to cb[12].
    cbw.data_len = (uint32_t)(len >> 32);
    cbw.cb[0] = BURN_CMD_ERASE;
    put64(&cbw.cb[1], start);
    put32(&cbw.cb[9], (uint32_t)len);
    cbw.cb[13] = arg1;
    cbw.cb[14] = arg2;
    return usb_send_cmd(usb, &cbw);
}

}  // namespace

// The block parameter is ignored. On USB, buf must have room for a whole burn_dev_info, because
// that size is requested.
int cmd_get_dev_info(burn_dev *dev, burn_cbw *, void *buf) {
    if (dev == NULL || buf == NULL) return failed(__func__, __LINE__, __LINE__);
    int ret;
    // The two transports share one pattern: a missing device or port turns into a line number in
    // ret, and the common exit logs any non-zero result once more with this function's name.
    if (is_usb(dev)) {
        v_dev *usb = usb_device(dev, __func__);
        ret = usb == NULL ? __LINE__ : v_get_inf(usb, buf);
    } else {
        HANDLE port = serial_port(dev, __func__);
        ret = port == NULL ? __LINE__ : uart_get_dev_info(port, buf);
    }
    return ret == 0 ? 0 : failed(__func__, __LINE__, ret);
}

// Runs the full information command into a local record and copies out one field. *version is
// written only on success, and a failure returns a line here instead of the code from
// cmd_get_dev_info.
int get_rop_version(burn_dev *dev, uint32_t *version) {
    if (dev == NULL || version == NULL) {
        LogPrint("Err: %s %d ret = %d\n", __func__, __LINE__, -1);
        return __LINE__;
    }
    burn_dev_info info;
    memset(&info, 0, sizeof info);
    int ret = cmd_get_dev_info(dev, NULL, &info);
    if (ret != 0) {
        LogPrint("Err: %s %d ret = %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    *version = info.rop_version;
    LogPrint("INFO: ROP version is %d\n", (int)*version);
    return 0;
}

// Sends no data in either form; the record itself is not changed or released here.
int cmd_disconnect_dev(burn_dev *dev) {
    if (dev == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return failed(__func__, __LINE__, __LINE__);
    }
    int ret;
    if (is_usb(dev)) {
        v_dev *usb = usb_device(dev, __func__);
        ret = usb == NULL ? __LINE__ : v_dis_dev(usb);
    } else {
        HANDLE port = serial_port(dev, __func__);
        ret = port == NULL ? __LINE__ : uart_dis_dev(port);
    }
    return ret == 0 ? 0 : failed(__func__, __LINE__, ret);
}

int cmd_pol_xfer(burn_dev *dev, void *buf, uint32_t address, uint32_t len, uint8_t flags) {
    // Address 0 is refused here, while cmd_pom_xfer accepts it.
    if (dev == NULL || buf == NULL || address == 0 || len == 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return failed(__func__, __LINE__, __LINE__);
    }
    int ret;
    if (is_usb(dev)) {
        v_dev *usb = usb_device(dev, __func__);
        ret = usb == NULL ? __LINE__ : v_l_xfer(usb, buf, address, len, flags);
    } else {
        HANDLE port = serial_port(dev, __func__);
        // fifo_cnt is passed on the serial path only; the USB path hands over the whole length in
        // one call.
        ret = port == NULL ? __LINE__ : uart_pol_xfer(port, buf, address, len, flags, fifo_cnt);
    }
    return ret == 0 ? 0 : failed(__func__, __LINE__, ret);
}

int cmd_pol_run(burn_dev *dev, uint32_t address, uint8_t arg) {
    // A zero address is treated as a missing argument, so no run command is sent for it.
    if (dev == NULL || address == 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return failed(__func__, __LINE__, __LINE__);
    }
    int ret;
    if (is_usb(dev)) {
        v_dev *usb = usb_device(dev, __func__);
        ret = usb == NULL ? __LINE__ : v_l_run(usb, address, arg);
    } else {
        HANDLE port = serial_port(dev, __func__);
        ret = port == NULL ? __LINE__ : uart_l_run(port, address, arg);
    }
    return ret == 0 ? 0 : failed(__func__, __LINE__, ret);
}

int cmd_pom_xfer(burn_dev *dev, void *buf, uint64_t address, uint32_t len, uint8_t target, uint8_t flags,
                 uint16_t mode) {
    // The address is not checked, so a transfer can begin at 0. The length is limited to 32 bits;
    // pom_cmd_xfer splits longer ranges into calls of this function.
    if (dev == NULL || buf == NULL || len == 0) return failed(__func__, __LINE__, __LINE__);
    int ret;
    if (is_usb(dev)) {
        v_dev *usb = usb_device(dev, __func__);
        ret = usb == NULL ? __LINE__ : v_m_xfer(usb, buf, address, len, target, flags, mode);
    } else {
        HANDLE port = serial_port(dev, __func__);
        ret = port == NULL ? __LINE__ : uart_pom_xfer(port, buf, address, len, target, flags, mode, fifo_cnt);
    }
    return ret == 0 ? 0 : failed(__func__, __LINE__, ret);
}

// Unlike cmd_pol_run, this accepts address 0 and passes it on.
int cmd_pom_run(burn_dev *dev, uint32_t address, uint8_t first, uint8_t second) {
    if (dev == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return failed(__func__, __LINE__, __LINE__);
    }
    int ret;
    if (is_usb(dev)) {
        v_dev *usb = usb_device(dev, __func__);
        ret = usb == NULL ? __LINE__ : v_m_run(usb, address, first, second);
    } else {
        HANDLE port = serial_port(dev, __func__);
        ret = port == NULL ? __LINE__ : uart_m_run(port, address, first, second);
    }
    return ret == 0 ? 0 : failed(__func__, __LINE__, ret);
}

// The block parameter is ignored, and len is not checked, so a zero length is passed on to the USB
// sender.
int cmd_prv_xfer(burn_dev *dev, burn_cbw *, uint8_t flags, void *buf, uint32_t len) {
    if (dev == NULL || buf == NULL) return failed(__func__, __LINE__, __LINE__);
    int ret;
    if (is_usb(dev)) {
        v_dev *usb = usb_device(dev, __func__);
        ret = usb == NULL ? __LINE__ : v_dat_xfer(usb, flags, buf, len);
    } else {
        // No serial form: nothing would move, so a transfer cannot report success.
        LogPrint("Err: %s %d no private-area transfer on a serial line\n", __func__, __LINE__);
        ret = __LINE__;
    }
    return ret == 0 ? 0 : failed(__func__, __LINE__, ret);
}

int device_cal_check_code(burn_dev *dev, uint64_t start, uint8_t target, uint8_t mode, uint32_t len_high,
                          uint32_t len_low, uint32_t *result) {
    if (dev == NULL || result == NULL) return failed(__func__, __LINE__, __LINE__);
    int ret;
    if (is_usb(dev)) {
        v_dev *usb = usb_device(dev, __func__);
        if (usb == NULL) return failed(__func__, __LINE__, __LINE__);
        // Built without a tag, so this command does not draw one from next_cbw_tag and the field
        // stays 0.
        burn_cbw cbw = usb_block(false);
        // The range length is split as in v_send_erase_cmd: the upper word goes into data_len and
        // the lower into cb[9] to cb[12].
        cbw.data_len = len_high;
        cbw.flags = BURN_CBW_DIR_IN;
        cbw.cb_len = 0;
        cbw.cb[0] = BURN_CMD_CHECK_CODE;
        put64(&cbw.cb[1], start);
        put32(&cbw.cb[9], len_low);
        cbw.cb[13] = target;
        cbw.cb[14] = mode;
        ret = v_m_device_verify(usb, &cbw, result);
        if (ret == 1) return 1;  // the device has no check-code command: the caller decides
    } else {
        HANDLE port = serial_port(dev, __func__);
        ret = port == NULL ? __LINE__
                           : uart_send_verify_cmd(port, start, len_high, len_low, target, BURN_CBW_DIR_IN, mode);
        // The serial form takes two steps, and the check code is fetched only when the verify
        // command went out successfully. Otherwise the first error is kept.
        if (ret == 0) ret = uart_get_device_checkcode(port, result);
    }
    return ret == 0 ? 0 : failed(__func__, __LINE__, ret);
}

// The serial case returns before any port lookup, so it succeeds even when the record holds no
// opened port.
int cmd_pom_close(burn_dev *dev, uint8_t arg) {
    if (dev == NULL) return failed(__func__, __LINE__, __LINE__);
    if (!is_usb(dev)) return 0;  // no serial form: nothing to close there
    v_dev *usb = usb_device(dev, __func__);
    int ret = usb == NULL ? __LINE__ : v_send_close_cmd(usb, arg);
    return ret == 0 ? 0 : failed(__func__, __LINE__, ret);
}

// Neither start nor len is checked here; a zero length is sent as it stands.
int cmd_pom_send_erase(burn_dev *dev, uint64_t start, uint64_t len, uint8_t arg1, uint8_t arg2) {
    if (dev == NULL) return failed(__func__, __LINE__, __LINE__);
    if (!is_usb(dev)) return 0;  // no serial form: the erase step runs on USB devices only
    v_dev *usb = usb_device(dev, __func__);
    int ret = usb == NULL ? __LINE__ : v_send_erase_cmd(usb, start, len, arg1, arg2);
    return ret == 0 ? 0 : failed(__func__, __LINE__, ret);
}
