// The serial line's commands: hand-shake and connect, information, the commands without data,
// the two transfers with their data pieces and final status, the baud rate and the device's
// check code. Each command runs up to five tries; every try but the first starts by purging both
// queues of the port and clearing the device's FIFO.
#include "burn_uart.h"

#include <module_common.h>

namespace {

// The bytes equal a good data status, but here the host sends them. Main-stage transfers of a
// protocol version from 3 write them before each piece they read and once more before the final
// status.
const uint8_t tick[4] = {UART_DATA_STATUS_MAGIC, 0, 0, 0};

// Writes the low byte first, one byte at a time, because the fields in the command bytes start at
// odd offsets such as cb[1]. The value 0x12345678 is stored as 78 56 34 12.
void put32(uint8_t *at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = (uint8_t)(v >> (8 * i));
}

void put64(uint8_t *at, uint64_t v) {
    for (int i = 0; i < 8; ++i) at[i] = (uint8_t)(v >> (8 * i));
}

// A serial block: signature, code, data length, flags, command length 16, the tag given.
burn_cbw uart_block(uint8_t code, uint32_t data_len, uint8_t flags, uint32_t tag) {
    burn_cbw cbw;
    // Command bytes that a caller does not fill must go out as zero, so the whole block is cleared
    // before the fields are set.
    memset(&cbw, 0, sizeof cbw);
    cbw.signature = UART_CBW_SIGNATURE;
    cbw.tag = tag;
    cbw.data_len = data_len;
    cbw.flags = flags;
    cbw.cb_len = BURN_CB_LEN;
    cbw.cb[0] = code;
    return cbw;
}

// Throws away what the failed try left in the queues, so that the next status read does not start
// with late bytes of the old answer. The purge has to come before the FIFO clear, as it could
// otherwise drop that block from the output queue. The result of the clear is not looked at; the
// try that follows does its own write and reports on that.
void retry_prelude(HANDLE port, bool clear_fifo) {
    PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    if (clear_fifo) uart_fifoclear(port);
    Sleep(100);
}

int read_csw(HANDLE port, burn_csw *csw, uint32_t timeout_ms) {
    // A read that times out leaves every byte 0xFF, so the block cannot pass for signature 0 or
    // for the hand-shake's status 4, and the log shows 0xffffffff.
    memset(csw, 0xFF, sizeof *csw);
    return uart_read(port, csw, sizeof *csw, timeout_ms);
}

// A data status that must read 0xCC, 0.
int read_data_status(HANDLE port, const char *caller) {
    data_status ds;
    memset(&ds, 0, sizeof ds);
    int ret = uart_read(port, &ds, sizeof ds, UART_WAIT_MS);
    if (ret != 0 || ds.maigc != UART_DATA_STATUS_MAGIC || ds.status != 0) {
        LogPrint("data_status.status = 0x%x data_status.maigc = 0x%x\n", ds.status, ds.maigc);
        LogPrint("Err: %s %d ret %d\n", caller, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

// The final status of a transfer: a non-zero check code must be the expected one with status 0;
// with check code 0 the status byte is not looked at.
int xfer_status(HANDLE port, uint32_t expected, const char *caller) {
    burn_csw csw;
    int ret = read_csw(port, &csw, UART_WAIT_MS);
    if (ret != 0 || csw.dCSWSignature != 0) {
        LogPrint("Err %s %d check dCSWSignature = 0x%x ret %d\n", caller, __LINE__, csw.dCSWSignature, ret);
        return __LINE__;
    }
    // If 3 is expected, a code of 3 with status 0 passes, 4 fails and 0 passes. Main-stage writes
    // expect 0, so for them every non-zero code fails here.
    if (csw.check_code != 0) {
        if (csw.check_code != expected) {
            LogPrint("Err %s %d In check status check_code = 0x%x\n", caller, __LINE__, csw.check_code);
            return __LINE__;
        }
        if (csw.bCSWStatus != 0) {
            LogPrint("Err %s %d Out check status = 0x%x\n", caller, __LINE__, csw.bCSWStatus);
            return __LINE__;
        }
    }
    return 0;
}

// A command without data: up to five tries of block out, status in with signature 0.
int run_command(HANDLE port, const burn_cbw *cbw, bool write_fails_call, const char *sig_text, const char *caller) {
    // The caller builds the block once, so every try sends the same bytes with the same tag,
    // unlike the transfers, which build a new block per try.
    int ret = 0;
    for (int cnt = 0; cnt < UART_TRIES; ++cnt) {
        // Before a repeated disconnect only the port's queues are purged; the device is not sent a
        // FIFO clear.
        if (cnt > 0) retry_prelude(port, cbw->cb[0] != BURN_CMD_DISCONNECT);
        ret = uart_write(port, cbw, sizeof *cbw);
        if (ret != 0) {
            LogPrint("Warn %s %d cnt %d ret %d\n", caller, __LINE__, cnt, ret);
            // With write_fails_call set, a failed write ends the command at once; otherwise it
            // uses up one try.
            if (write_fails_call) return __LINE__;
            continue;
        }
        burn_csw csw;
        ret = read_csw(port, &csw, UART_WAIT_MS);
        if (ret == 0 && csw.dCSWSignature == 0) return 0;
        // The read worked but the signature was wrong, so ret takes this line number; otherwise
        // the closing log would show 0 for a failed command.
        if (ret == 0) ret = __LINE__;
        LogPrint("Warn %s %d cnt %d ret %d\n", caller, __LINE__, cnt, ret);
        // sig_text is used as the format itself, so it must hold exactly one conversion, for the
        // 32-bit signature.
        LogPrint(sig_text, csw.dCSWSignature);
    }
    LogPrint("err: %s %d ret = %d cnt %d\n", caller, __LINE__, ret, UART_TRIES);
    return __LINE__;
}

}  // namespace

int uart_fifoclear(HANDLE port) {
    burn_cbw cbw = uart_block(BURN_CMD_CLEAR_FIFO, 0, 0, 0);
    return uart_write(port, &cbw, sizeof cbw);
}

// Repeats the pattern until the device answers, then sends the connect block. connect_status may
// be NULL and is written only when both steps succeed, so after a failure the caller's value still
// stands.
int uart_dev_connect(HANDLE port, uint8_t *connect_status) {
    burn_cbw cbw = uart_block(BURN_CMD_CONNECT, UART_HANDSHAKE_LEN, 0, next_cbw_tag());
    uint8_t pattern[UART_HANDSHAKE_LEN];
    memset(pattern, 0xFF, sizeof pattern);
    burn_csw csw;
    int ret;
    // The device answers the pattern with status 4 once it listens; until then it is repeated,
    // for UART_WAIT_MS at most.
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (uart_write(port, pattern, sizeof pattern) != 0) {
            LogPrint("Err: %s %d\n", __func__, __LINE__);
            return __LINE__;
        }
        // The short timeout sets the pace of the repetition, at most about 900 patterns in 90000
        // ms. uart_read logs a timeout only for the full wait, so these polls stay quiet, and it
        // purges the input queue, so half an answer is not joined to the next one.
        ret = read_csw(port, &csw, 100);
        if (ret == 0 && csw.bCSWStatus == 4) break;
        if (GetTickCount64() - start >= UART_WAIT_MS) {
            LogPrint("Err: %s %d no hand-shake answer within %d ms\n", __func__, __LINE__, UART_WAIT_MS);
            return __LINE__;
        }
    }
    LogPrint("INFO: %s %d ret %d status 0x%x\n", __func__, __LINE__, ret, csw.bCSWStatus);
    LogPrint("INFO hand shake Successfully!\n");
    Sleep(100);
    if (uart_write(port, &cbw, sizeof cbw) != 0) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    ret = read_csw(port, &csw, UART_WAIT_MS);
    if (ret != 0 || csw.dCSWSignature != 0) {
        LogPrint("Err: %s %d ret %d dCSWSignature 0x%x\n", __func__, __LINE__, ret, csw.dCSWSignature);
        return __LINE__;
    }
    // The status byte is handed on without being judged; any value counts as a successful connect
    // here.
    if (connect_status) *connect_status = csw.bCSWStatus;
    LogPrint("INFO connect Successfully!\n");
    return 0;
}

int uart_get_info(HANDLE port, void *reply) {
    if (reply == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    burn_cbw cbw = uart_block(BURN_CMD_GET_INFO, UART_HANDSHAKE_LEN, BURN_CBW_DIR_IN, next_cbw_tag());
    int ret = uart_write(port, &cbw, sizeof cbw);
    // The reply buffer must have room for a whole burn_dev_info, since its size is not passed in.
    if (ret == 0) ret = uart_read(port, reply, sizeof(burn_dev_info), UART_WAIT_MS);
    if (ret != 0) {
        LogPrint("Err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    // The version must be stored before the test below, because the reply itself decides whether a
    // data status follows. The transfers read it later from the same variable.
    uart_pro_ver = ((const burn_dev_info *)reply)->rop_version;
    LogPrint("uart_pro_ver = %d\n", uart_pro_ver);
    // With version 2 four more bytes follow the reply, with version 3 none. Left in the input
    // queue, they would be taken for the start of the next answer.
    if (uart_pro_ver < 3) {
        data_status ds;
        memset(&ds, 0, sizeof ds);
        ret = uart_read(port, &ds, sizeof ds, UART_WAIT_MS);
        if (ret != 0 || ds.maigc != UART_DATA_STATUS_MAGIC || ds.status != 0) {
            LogPrint("Err: data_status.status = 0x%x, data_status.maigc = 0x%x, ret = %d\n", ds.status, ds.maigc, ret);
            return __LINE__;
        }
    }
    return 0;
}

int uart_get_dev_info(HANDLE port, void *reply) {
    uint8_t connect_status = 0;
    int ret = __LINE__;
    for (int cnt = 0; cnt < UART_TRIES; ++cnt) {
        if (cnt > 0) retry_prelude(port, true);
        // connect_status keeps the result of the last connect that worked. If try 0 connects with
        // status 1 but the information fails, and the connect of try 1 then fails, the information
        // is still asked for, because a device that reported 1 counts as connected.
        uint8_t status = connect_status;
        ret = uart_dev_connect(port, &status);
        if (ret == 0) {
            connect_status = status;
        } else if (connect_status != 1) {
            LogPrint("Warn %s %d cnt %d ret %d\n", __func__, __LINE__, cnt, ret);
            LogPrint("Warn connect_status = 0x%x\n", connect_status);
            continue;
        }
        ret = uart_get_info(port, reply);
        if (ret != 0) {
            LogPrint("Warn %s %d cnt %d ret %d\n", __func__, __LINE__, cnt, ret);
            continue;
        }
        fifo_cnt = ((const burn_dev_info *)reply)->fifo_size;
        LogPrint("INFO: %s %d fifo_cnt=%d\n", __func__, __LINE__, (int)fifo_cnt);
        return 0;
    }
    LogPrint("err: %s %d ret %d cnt %d\n", __func__, __LINE__, ret, UART_TRIES);
    return ret;
}

int uart_dis_dev(HANDLE port) {
    burn_cbw cbw = uart_block(BURN_CMD_DISCONNECT, 0, BURN_CBW_DIR_IN, next_cbw_tag());
    // A failed write ends the disconnect at once, while the two run commands try again; a missing
    // or wrong status is repeated in all three.
    return run_command(port, &cbw, true, "Warn cbw_run_status.dCSWSignature = 0x%x\n", __func__);
}

int uart_l_run(HANDLE port, uint32_t address, uint8_t arg) {
    burn_cbw cbw = uart_block(BURN_CMD_POL_RUN, 0, 0, next_cbw_tag());
    put32(&cbw.cb[1], address);
    cbw.cb[13] = arg;
    return run_command(port, &cbw, false, "Warn cbw_run_status.dCSWSignature = 0x%x\n", __func__);
}

int uart_m_run(HANDLE port, uint32_t address, uint8_t first, uint8_t second) {
    burn_cbw cbw = uart_block(BURN_CMD_POM_RUN, 0, 0, next_cbw_tag());
    put32(&cbw.cb[1], address);
    cbw.cb[14] = first;
    cbw.cb[15] = second;
    return run_command(port, &cbw, false, "Warn csw.dCSWSignature = 0x%x\n", __func__);
}

namespace {

// The data phase of a transfer in pieces of at most `piece` bytes; `sum` adds each piece's code.
// Main-stage reads of a protocol version from 3 are preceded by the tick and followed by no data
// status; everything else is followed by one.
int xfer_pieces(HANDLE port, uint8_t *buf, uint32_t len, bool read, bool main_stage, uint32_t piece, uint32_t *sum,
                const char *caller) {
    *sum = 0;
    // With len 2500 and piece 1024 the pieces are 1024, 1024 and 452 bytes.
    for (uint32_t done = 0; done < len;) {
        uint32_t n = len - done < piece ? len - done : piece;
        int ret;
        if (read) {
            if (main_stage && uart_pro_ver >= 3 && uart_write(port, tick, sizeof tick) != 0) return __LINE__;
            // For reads, piece must not exceed UART_READ_MAX, or uart_read refuses the piece;
            // writes have no such limit.
            ret = uart_read(port, buf + done, n, UART_WAIT_MS);
        } else {
            ret = uart_write(port, buf + done, n);
        }
        if (ret != 0) {
            LogPrint("Err: %s %d ret %d\n", caller, __LINE__, ret);
            return __LINE__;
        }
        // uart_pro_ver starts at 0, which means that a status is awaited. uart_get_info must
        // therefore have run before main-stage reads from a device of version 3 or later.
        if (!(read && main_stage && uart_pro_ver >= 3) && read_data_status(port, caller) != 0) return __LINE__;
        *sum += uart_cal_check_code(buf + done, n);
        done += n;
    }
    return 0;
}

int check_xfer_args(HANDLE port, const void *buf, uint32_t len, uint32_t piece, const char *caller) {
    // A piece of 0 would keep the loop in xfer_pieces from ever advancing. NULL is what
    // uart_port_of gives for a missing device record, and INVALID_HANDLE_VALUE is what a failed
    // open returns.
    if (port == NULL || port == INVALID_HANDLE_VALUE || buf == NULL || len == 0 || piece == 0) {
        LogPrint("err: %s %d len %d piece %d\n", caller, __LINE__, (int)len, (int)piece);
        return __LINE__;
    }
    return 0;
}

}  // namespace

int uart_pol_xfer(HANDLE port, void *buf, uint32_t address, uint32_t len, uint8_t flags, uint32_t piece) {
    if (check_xfer_args(port, buf, len, piece, __func__) != 0) return __LINE__;
    const bool read = flags & BURN_CBW_DIR_IN;
    uint8_t *bytes = (uint8_t *)buf;
    int ret = __LINE__;
    for (int cnt = 0; cnt < UART_TRIES; ++cnt) {
        // Each further try repeats the whole transfer from the first byte, so a read overwrites
        // what the failed try had put into buf.
        if (cnt > 0) retry_prelude(port, true);
        burn_cbw cbw = uart_block(BURN_CMD_POL_XFER, len, flags, next_cbw_tag());
        put32(&cbw.cb[1], address);
        // A write announces the code of all its data in advance; a read has no data yet and sends
        // 0.
        put32(&cbw.cb[9], read ? 0 : uart_cal_check_code(bytes, len));
        ret = uart_write(port, &cbw, sizeof cbw);
        if (ret == 0) {
            burn_csw first;
            // This status has to be taken off the line before the data phase, or the first read of
            // a piece or data status would begin with its bytes. The result of the try comes from
            // the pieces and the final status.
            if (read_csw(port, &first, UART_WAIT_MS) != 0 || first.dCSWSignature != 0)
                LogPrint("Warn %s %d first status signature 0x%x\n", __func__, __LINE__, first.dCSWSignature);
            // A write is compared with the sum of the piece codes, a read with the code of the
            // whole buffer. The two agree while piece is a multiple of 4, since no 32-bit word is
            // then split between pieces.
            uint32_t sum = 0;
            ret = xfer_pieces(port, bytes, len, read, false, piece, &sum, __func__);
            if (ret == 0) ret = xfer_status(port, read ? uart_cal_check_code(bytes, len) : sum, __func__);
            if (ret == 0) return 0;
        }
        LogPrint("Warn %s %d cnt %d ret %d\n", __func__, __LINE__, cnt, ret);
    }
    LogPrint("err: %s %d ret %d cnt %d\n", __func__, __LINE__, ret, UART_TRIES);
    return __LINE__;
}

int uart_pom_xfer(HANDLE port, void *buf, uint64_t address, uint32_t len, uint8_t target, uint8_t flags, uint16_t mode,
                  uint32_t piece) {
    if (check_xfer_args(port, buf, len, piece, __func__) != 0) return __LINE__;
    const bool read = flags & BURN_CBW_DIR_IN;
    uint8_t *bytes = (uint8_t *)buf;
    int ret = __LINE__;
    for (int cnt = 0; cnt < UART_TRIES; ++cnt) {
        if (cnt > 0) retry_prelude(port, true);
        // The check code travels in the tag field; bit 8 of mode has no place on the serial line.
        burn_cbw cbw = uart_block(BURN_CMD_POM_XFER, len, flags, read ? 0 : uart_cal_check_code(bytes, len));
        put64(&cbw.cb[1], address);
        // The length is repeated where the loader-stage transfer puts its check code.
        put32(&cbw.cb[9], len);
        cbw.cb[13] = target;
        cbw.cb[14] = (uint8_t)mode;
        ret = uart_write(port, &cbw, sizeof cbw);
        if (ret == 0) {
            burn_csw first;
            if (read_csw(port, &first, UART_WAIT_MS) != 0 || first.dCSWSignature != 0)
                LogPrint("Warn %s %d first status signature 0x%x\n", __func__, __LINE__, first.dCSWSignature);
            uint32_t sum = 0;
            ret = xfer_pieces(port, bytes, len, read, true, piece, &sum, __func__);
            // From version 3 the tick also closes the data phase, for writes as well as reads. If
            // it cannot be sent, the final status is not awaited and the try counts as failed.
            if (ret == 0 && uart_pro_ver >= 3 && uart_write(port, tick, sizeof tick) != 0) {
                LogPrint("Warn %s %d try_cnt = %d\n", __func__, __LINE__, cnt);
                ret = __LINE__;
            }
            // A write is confirmed by check code 0: the device found the data as sent.
            if (ret == 0) ret = xfer_status(port, read ? uart_cal_check_code(bytes, len) : 0, __func__);
            if (ret == 0) return 0;
        }
        LogPrint("Warn %s %d cnt %d ret %d\n", __func__, __LINE__, cnt, ret);
    }
    LogPrint("err: %s %d ret %d cnt %d\n", __func__, __LINE__, ret, UART_TRIES);
    return __LINE__;
}

int uart_modify_baudrate(HANDLE port, uint32_t baud) {
    burn_cbw cbw = uart_block(BURN_CMD_SET_BAUD, UART_HANDSHAKE_LEN, 0, next_cbw_tag());
    put32(&cbw.cb[5], baud);
    if (uart_write(port, &cbw, sizeof cbw) != 0) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // The answer is a data status, not a command status, and it is read while the port still runs
    // at its present rate; changing the port's own rate is left to the caller.
    if (read_data_status(port, __func__) != 0) return __LINE__;
    Sleep(500);
    LogPrint("INFO: set baudrate %d end\n", (int)baud);
    return 0;
}

int uart_send_verify_cmd(HANDLE port, uint64_t start, uint32_t len_high, uint32_t len_low, uint8_t target,
                         uint8_t flags, uint8_t mode) {
    // No status is read here, so uart_get_device_checkcode has to be the next read on this port.
    // The answer waits in the input queue, and any other read would take it for its own.
    burn_cbw cbw = uart_block(BURN_CMD_CHECK_CODE, len_high, flags, 0);
    put64(&cbw.cb[1], start);
    put32(&cbw.cb[9], len_low);
    cbw.cb[13] = target;
    cbw.cb[14] = mode;
    if (uart_write(port, &cbw, sizeof cbw) != 0) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    return 0;
}

int uart_get_device_checkcode(HANDLE port, uint32_t *code) {
    burn_csw csw;
    int ret = read_csw(port, &csw, UART_WAIT_MS);
    // The code is stored before the status is checked, so after a timeout it holds 0xffffffff. The
    // caller must look at the return value before using it.
    if (code) *code = csw.check_code;
    if (ret != 0 || csw.dCSWSignature != 0 || csw.bCSWStatus != 0) {
        LogPrint("Err: dCSWSignature = 0x%x bCSWStatus = %d read len = %d\n", csw.dCSWSignature, csw.bCSWStatus,
                 ret == 0 ? (int)sizeof csw : 0);
        return __LINE__;
    }
    return 0;
}
