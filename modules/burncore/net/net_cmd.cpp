// The network's command exchanges over TFTP transfers: information, storage initialisation,
// format and reset, and the data transfer in pieces with its check codes.
#include "burn_net.h"

#include "burn_uart.h"

#include <compat/object_handles.h>
#include <module_common.h>

// Commands go to the network device as a 31-byte block in one TFTP transfer, and the answer comes
// back in another. Information, initialisation, format and reset are a single exchange, repeated
// up to 25 times. Data runs piece by piece: command block, status, the data itself, then a second
// status that settles whether the piece counts. A piece that fails at any of these steps starts
// again from its command block. The piece size is the shared fifo_cnt, which must be nonzero
// before data is moved.
uint32_t total_cnt = 0;
uint32_t er_cnt = 0;

namespace {

#define NET_CMD_INFO 1
#define NET_CMD_XFER 2
#define NET_CMD_INIT 3
#define NET_CMD_RESET 17
#define NET_CMD_FORMAT 33
#define REPLY_LEN 2048
/* The largest piece a device may name: the writers take a buffer of one piece. */
#define NET_FIFO_MAX (16u << 20)

// Lowest byte first, whatever the PC's byte order: 0x12345678 is stored as 78 56 34 12. Writing
// single bytes also allows the odd offsets used inside cb.
void put32(uint8_t *at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = (uint8_t)(v >> (8 * i));
}
void put64(uint8_t *at, uint64_t v) {
    for (int i = 0; i < 8; ++i) at[i] = (uint8_t)(v >> (8 * i));
}

burn_cbw net_block(uint8_t code, uint32_t data_len, uint8_t flags) {
    burn_cbw cbw;
    // Fields a command does not set, such as the tag and the rest of cb, go out as 0.
    memset(&cbw, 0, sizeof cbw);
    cbw.signature = NET_CBW_SIGNATURE;
    cbw.data_len = data_len;
    cbw.flags = flags;
    cbw.cb_len = BURN_CB_LEN;
    cbw.cb[0] = code;
    return cbw;
}

// Storage initialisation, format and reset: the block out, a status block back.
int command_exchange(net_dev *dev, uint8_t code, uint8_t storage_type, const char *caller) {
    burn_cbw cbw = net_block(code, 16, 0);
    cbw.cb[13] = storage_type;
    uint8_t *reply = (uint8_t *)__MemAlloc(REPLY_LEN);
    if (reply == NULL) {
        LogPrint("Err %s %d\n", caller, __LINE__);
        return __LINE__;
    }
    int ret = 0;
    int cnt = 0;
    for (; cnt < NET_CMD_TRIES; ++cnt) {
        // The pause comes only before a repeat, so a first try that succeeds costs no delay.
        if (cnt > 0) Sleep(100);
        ret = tftp_dev_write(dev, &cbw, sizeof cbw);
        if (ret != 0) {
            LogPrint("Warn %s %d cnt %d ret %d\n", caller, __LINE__, cnt, ret);
            continue;
        }
        // Cleared on each try so that bytes of an earlier reply cannot be taken for this one's
        // status.
        memset(reply, 0, REPLY_LEN);
        ret = tftp_dev_read(dev, reply, sizeof(burn_csw));
        if (code == NET_CMD_RESET) break;  // the reset's status is not looked at
        const burn_csw *csw = (const burn_csw *)reply;
        if (ret == 0 && csw->bCSWStatus == 0) break;
        LogPrint("Warn %s %d cnt %d ret %d bCSWStatus %d\n", caller, __LINE__, cnt, ret, csw->bCSWStatus);
        // The read worked but the device reported a bad status, so ret is still 0 here; it gets a
        // line number so that the final log shows a failure.
        if (ret == 0) ret = __LINE__;
    }
    __MemFree(reply);
    // Both breaks leave cnt at 24 or less, so 25 means that no try succeeded. For a reset, a block
    // that was sent is enough, even when reading the status failed.
    if (cnt == NET_CMD_TRIES) {
        LogPrint("Err %s %d cnt %d ret %d\n", caller, __LINE__, cnt, ret);
        return __LINE__;
    }
    return 0;
}

}  // namespace

uint32_t net_cal_check_code(const void *buf, uint32_t len) {
    return uart_cal_check_code(buf, len);
}

net_dev *net_dev_of(const burn_dev *dev) {
    return dev == NULL ? NULL : (net_dev *)compat_handle_resolve(dev->handle, BURN_KIND_NET_DEV);
}

int net_get_dev_info(net_dev *dev, net_dev_info *info) {
    if (dev == NULL || info == NULL) {
        LogPrint("Err %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    burn_cbw cbw = net_block(NET_CMD_INFO, NET_INFO_LEN, BURN_CBW_DIR_IN);
    uint8_t *reply = (uint8_t *)__MemAlloc(REPLY_LEN);
    if (reply == NULL) return __LINE__;
    int ret = __LINE__;
    for (int cnt = 0; cnt < NET_CMD_TRIES; ++cnt) {
        ret = tftp_dev_write(dev, &cbw, sizeof cbw);
        // A failed send goes straight to the next try, without the 100 ms pause of
        // command_exchange. If the last try ends here, the caller gets tftp_dev_write's own
        // result.
        if (ret != 0) continue;
        memset(reply, 0, REPLY_LEN);
        ret = tftp_dev_read(dev, reply, NET_INFO_LEN);
        net_dev_info got;
        memcpy(&got, reply, sizeof got);
        if (ret == 0 && got.magic == NET_INFO_MAGIC && got.fifo_cnt > NET_FIFO_MAX) {
            // The device means it: asking again brings the same piece size.
            LogPrint("err: %s %d fifo_cnt 0x%x beyond any transfer\n", __func__, __LINE__, got.fifo_cnt);
            ret = __LINE__;
            break;
        }
        // A piece size or storage type of 0 counts as not ready and is asked for again, unlike an
        // oversized fifo_cnt, which ends the loop at once. On success the first 8 bytes of *info
        // stay as the caller left them, so its magic is not filled in.
        if (ret == 0 && got.magic == NET_INFO_MAGIC && got.fifo_cnt != 0 && got.storage_type != 0) {
            // The words from byte 8 on: type, capacity, chip ids, sector size, FIFO, version.
            memcpy((uint8_t *)info + 8, reply + 8, NET_INFO_LEN - 8);
            __MemFree(reply);
            return 0;
        }
        LogPrint("err: %s %d ret %d magic 0x%x fifo_cnt 0x%x type 0x%x\n", __func__, __LINE__, ret, got.magic,
                 got.fifo_cnt, got.storage_type);
        ret = __LINE__;
    }
    __MemFree(reply);
    return ret;
}

int net_disk_init(net_dev *dev, uint8_t storage_type) {
    return command_exchange(dev, NET_CMD_INIT, storage_type, __func__);
}

int net_format_disk(net_dev *dev, uint8_t storage_type) {
    return command_exchange(dev, NET_CMD_FORMAT, storage_type, __func__);
}

int net_reset(net_dev *dev) {
    return command_exchange(dev, NET_CMD_RESET, 0, __func__);
}

int net_xfer_status(net_dev *dev, uint32_t expected, int compare) {
    uint8_t reply[REPLY_LEN];
    memset(reply, 0, sizeof reply);
    int ret = tftp_dev_read(dev, reply, sizeof(burn_csw));
    burn_csw csw;
    memcpy(&csw, reply, sizeof csw);
    // A good status block carries signature 0, not the NETB signature of the command. The order of
    // checks is transfer and signature, then check code, then status byte, so the log names the
    // first that failed.
    if (ret != 0 || csw.dCSWSignature != 0) {
        LogPrint("Err %s %d check dCSWSignature = 0x%x sizeof_read_len=%d\n", __func__, __LINE__, csw.dCSWSignature,
                 (int)sizeof csw);
        return __LINE__;
    }
    // Without compare, expected is ignored; net_xfer compares only on the status that follows data
    // it has read.
    if (compare && csw.check_code != expected) {
        LogPrint("Err %s %d In check status check_code = 0x%x csw.checkcode 0x%x\n", __func__, __LINE__, expected,
                 csw.check_code);
        return __LINE__;
    }
    if (csw.bCSWStatus != 0) {
        LogPrint("Err %s %d Out check status = 0x%x\n", __func__, __LINE__, csw.bCSWStatus);
        return __LINE__;
    }
    return 0;
}

int net_xfer(net_dev *dev, void *buf, uint64_t address, uint32_t len, uint8_t target, uint8_t flags, uint16_t mode) {
    // A fifo_cnt of 0 would give empty pieces that never move done forward.
    if (dev == NULL || buf == NULL || len == 0 || fifo_cnt == 0) {
        LogPrint("Err %s %d len %d fifo_cnt %d\n", __func__, __LINE__, (int)len, (int)fifo_cnt);
        return __LINE__;
    }
    const bool read = flags & BURN_CBW_DIR_IN;
    uint8_t *bytes = (uint8_t *)buf;
    int budget = NET_XFER_BUDGET;
    int ret = 0;
    uint32_t code = 0;
    for (uint32_t done = 0; done < len;) {
        // With len 10000 and fifo_cnt 4096 the pieces are 4096, 4096 and 1808 bytes.
        uint32_t piece = len - done < fifo_cnt ? len - done : fifo_cnt;
        int cnt = NET_XFER_BUDGET - budget;
        // The budget is shared and successful pieces use it too: three pieces leave 37 tries for
        // repeats, and one call can move at most 40 pieces. If the last try succeeded but data is
        // left, ret is 0 and a line number is returned instead.
        if (budget-- == 0) {
            LogPrint("Err %s %d tries spent ret %d\n", __func__, __LINE__, ret);
            return ret != 0 ? ret : __LINE__;
        }
        // For a write the code must be known before the command block is built, since it travels
        // in the tag. For a read it can only be computed once the data has arrived.
        if (!read) code = net_cal_check_code(bytes + done, piece);
        burn_cbw cbw = net_block(NET_CMD_XFER, piece, flags);
        cbw.tag = code;  // a read carries 0, or on a repeated try the code the try before found
        // Layout of cb: code in byte 0, address in 1..8, length in 9..12, target in 13 and the low
        // byte of mode in 14. The address is 64 bits wide and moves on by the bytes already done.
        put64(&cbw.cb[1], address + done);
        put32(&cbw.cb[9], piece);
        cbw.cb[13] = target;
        cbw.cb[14] = (uint8_t)mode;
        ret = tftp_dev_write(dev, &cbw, sizeof cbw);
        // The device must accept the command before any data is moved; no check code exists to
        // compare yet.
        if (ret == 0) ret = net_xfer_status(dev, 0, 0);
        if (ret == 0) {
            if (read) {
                // A short or failed read leaves wrong bytes in the buffer, so their code should
                // differ from the device's and the closing status then makes the piece repeat.
                tftp_dev_read(dev, bytes + done, piece);  // the status decides
                code = net_cal_check_code(bytes + done, piece);
            } else if (tftp_dev_write(dev, bytes + done, piece) != 0) {
                LogPrint("Err: %d %s\n", __LINE__, "net_cmd");
                ret = __LINE__;
            }
        }
        if (ret != 0) {
            LogPrint("Warn %s %d cnt %d ret %d\n", __func__, __LINE__, cnt, ret);
            continue;
        }
        // A read compares the code of the received bytes with the device's; a write relies on the
        // status byte. Until this passes, done stays put and the same piece is sent or fetched
        // again.
        ret = net_xfer_status(dev, code, read);
        if (ret != 0) {
            LogPrint("Warn %s %d cnt %d ret %d  total_cnt %d  err_cnt %d\n", __func__, __LINE__, cnt, ret,
                     (int)total_cnt, (int)er_cnt);
            continue;
        }
        done += piece;
        if (read) code = 0;  // the next piece's first try carries no code
    }
    return 0;
}
