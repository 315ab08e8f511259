// The USB senders: one per command, each running the command's three phases on the bulk pipes.
// The status buffer starts as 0xFF bytes, so a block that never arrived never reads as success.
// Nothing is retried here; the stage decides what a failure means.
#include "burn_usb.h"

#include <module_common.h>

// Builds command blocks and runs them over the bulk pipes, checking the status block that ends
// each exchange. Senders with a fixed code fill in the caller's block through complete, then pass
// it to exchange when a data phase may follow or to no_data when none does. The two functions that
// take a const block send a copy of it as built and judge the replies themselves. The order of
// transfers is fixed: block, then data if there is any, then status. The first failing transfer
// ends the exchange, so the remaining phases are not run.
#define CSW_NOT_SUPPORTED 1

namespace {

int read_csw(v_dev *dev, burn_csw *csw) {
    // The fill also matters for the log lines, which print these fields even after a failed read;
    // they then show 0xFF bytes instead of stack content.
    memset(csw, 0xFF, sizeof *csw);
    return v_dev_read(dev, csw, sizeof *csw);
}

// Sets the sender's code, data length and command length.
void complete(burn_cbw *cbw, uint8_t code, uint32_t len) {
    // These writes change the caller's block, so a block reused for another command keeps them
    // until the next sender overwrites them.
    cbw->data_len = len;
    cbw->cb_len = BURN_CB_LEN;
    cbw->cb[0] = code;
}

// Block out, data phase of len bytes in the block's direction (or in when force_in), status in.
int exchange(v_dev *dev, burn_cbw *cbw, void *buf, uint32_t len, bool force_in, const char *caller) {
    if (dev == NULL || cbw == NULL || buf == NULL) {
        LogPrint("Err: %s %d\n", caller, __LINE__);
        return __LINE__;
    }
    int ret = v_dev_write(dev, cbw, sizeof *cbw);
    if (ret != 0) {
        LogPrint("Err: %s %d ret %d\n", caller, __LINE__, ret);
        return __LINE__;
    }
    // The length decides first, so a zero length skips the phase whatever the direction says, and
    // the status block is read straight after the command block.
    if (len == 0)
        ret = 0;  // a block that announces no data has no data phase
    else if (force_in || cbw->flags == BURN_CBW_DIR_IN)
        ret = v_dev_read(dev, buf, len);
    else
        ret = v_dev_write(dev, buf, len);
    if (ret != 0) {
        LogPrint("Err: %s %d ret %d\n", caller, __LINE__, ret);
        return __LINE__;
    }
    burn_csw csw;
    ret = read_csw(dev, &csw);
    // Success needs all three: a complete read, a zero signature and a zero status byte. With the
    // 0xFF fill, a failed read that left the buffer untouched would also fail the other two tests.
    if (ret != 0 || csw.dCSWSignature != 0 || csw.bCSWStatus != 0) {
        LogPrint("Err: csw.dCSWSignature = 0x%x csw.bCSWStatus = 0x%x ret = %d\n", csw.dCSWSignature, csw.bCSWStatus,
                 ret);
        LogPrint("Err: %s %d\n", caller, __LINE__);
        return __LINE__;
    }
    return 0;
}

// Block out, status in; with check_status false only the signature counts.
int no_data(v_dev *dev, burn_cbw *cbw, bool check_status, const char *caller) {
    if (dev == NULL || cbw == NULL) {
        LogPrint("Err: %s %d\n", caller, __LINE__);
        return __LINE__;
    }
    int ret = v_dev_write(dev, cbw, sizeof *cbw);
    if (ret != 0) {
        LogPrint("Err: %s %d ret %d\n", caller, __LINE__, ret);
        return __LINE__;
    }
    burn_csw csw;
    ret = read_csw(dev, &csw);
    // With check_status false a status byte of 1 still gives 0, while a non-zero signature or a
    // failed read gives a line.
    if (ret != 0 || csw.dCSWSignature != 0 || (check_status && csw.bCSWStatus != 0)) {
        LogPrint("Err: csw.dCSWSignature = 0x%x csw.bCSWStatus = 0x%x ret = %d\n", csw.dCSWSignature, csw.bCSWStatus,
                 ret);
        LogPrint("Err: %s %d\n", caller, __LINE__);
        return __LINE__;
    }
    return 0;
}

}  // namespace

int v_get_inf_s(v_dev *dev, burn_cbw *cbw, void *buf, uint32_t len) {
    if (cbw == NULL || buf == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // The block is written to here, before exchange makes its own checks, which is why cbw is
    // tested above; dev is left to exchange.
    complete(cbw, 1, len);
    cbw->flags = BURN_CBW_DIR_IN;
    return exchange(dev, cbw, buf, len, true, __func__);
}

int v_dis_dev_s(v_dev *dev, burn_cbw *cbw, void *, uint32_t len) {
    if (cbw == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // len is only announced in the block's data_len. The buffer parameter is unnamed because no
    // data phase follows.
    complete(cbw, 15, len);
    cbw->flags = BURN_CBW_DIR_IN;
    return no_data(dev, cbw, false, __func__);
}

int v_l_xfer_s(v_dev *dev, burn_cbw *cbw, void *buf, uint32_t len) {
    if (cbw == NULL || buf == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // The flags are not touched, so the caller must have set the direction: BURN_CBW_DIR_IN reads
    // into buf, any other value writes buf out.
    complete(cbw, 17, len);
    return exchange(dev, cbw, buf, len, false, __func__);
}

int v_l_run_s(v_dev *dev, burn_cbw *cbw, void *, uint32_t len) {
    if (cbw == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // Unlike the other two senders without a data phase, this one leaves flags as the caller set
    // them.
    complete(cbw, 18, len);
    return no_data(dev, cbw, true, __func__);
}

int v_m_xfer_s(v_dev *dev, burn_cbw *cbw, void *buf, uint32_t len) {
    if (cbw == NULL || buf == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    complete(cbw, 33, len);
    return exchange(dev, cbw, buf, len, false, __func__);
}

int v_m_run_s(v_dev *dev, burn_cbw *cbw, void *, uint32_t len) {
    if (cbw == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    complete(cbw, 34, len);
    // The direction is set for the device's view of the block; no_data itself does not look at it.
    cbw->flags = BURN_CBW_DIR_IN;
    return no_data(dev, cbw, true, __func__);
}

int v_dat_xfer_s(v_dev *dev, burn_cbw *cbw, void *buf, uint32_t len) {
    if (cbw == NULL || buf == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // Follows the caller's direction as codes 17 and 33 do, so one sender serves both reading and
    // writing.
    complete(cbw, 49, len);
    return exchange(dev, cbw, buf, len, false, __func__);
}

int usb_send_cmd(v_dev *dev, const burn_cbw *cbw) {
    if (dev == NULL || cbw == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    burn_cbw block = *cbw;  // the driver takes writable memory only
    int ret = v_dev_write(dev, &block, sizeof block);
    if (ret != 0) {
        LogPrint("Err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    burn_csw csw;
    ret = read_csw(dev, &csw);
    // Status 1 only logs and falls through to the signature test below, so it succeeds with a zero
    // signature and fails with any other.
    if (ret == 0 && csw.bCSWStatus == CSW_NOT_SUPPORTED) {
        LogPrint("Warn: device not support this cmd\n");
    } else if (ret == 0 && csw.bCSWStatus != 0) {
        LogPrint("Err: %s %d csw.bCSWStatus = 0x%x\n", __func__, __LINE__, csw.bCSWStatus);
        return __LINE__;
    }
    if (ret != 0 || csw.dCSWSignature != 0) {
        LogPrint("Err: csw.dCSWSignature = 0x%x ret = %d\n", csw.dCSWSignature, ret);
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    return 0;
}

int v_m_device_verify(v_dev *dev, const burn_cbw *cbw, uint32_t *check_code) {
    if (dev == NULL || cbw == NULL || check_code == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    burn_cbw block = *cbw;  // the driver takes writable memory only
    int ret = v_dev_write(dev, &block, sizeof block);
    if (ret != 0) {
        LogPrint("Err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    // The reply has the size of a status block, so the same structure and the same pre-filled read
    // serve for it.
    burn_csw reply;
    ret = read_csw(dev, &reply);
    if (ret != 0) {
        LogPrint("Err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    // This path ends after one read: no second status block is fetched and check_code stays as the
    // caller left it. The result 1 cannot be mistaken for a source line of this function.
    if (reply.bCSWStatus == CSW_NOT_SUPPORTED) {
        LogPrint("Device not support verify cmd\n");
        return 1;
    }
    *check_code = reply.check_code;
    // The code has already been stored at this point, so a caller may use it only when the
    // function returns 0.
    burn_csw csw;
    ret = read_csw(dev, &csw);
    if (ret != 0 || csw.dCSWSignature != 0 || csw.bCSWStatus != 0) {
        LogPrint("Err: csw.dCSWSignature = 0x%x csw.bCSWStatus = 0x%x ret = %d\n", csw.dCSWSignature, csw.bCSWStatus,
                 ret);
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    return 0;
}
