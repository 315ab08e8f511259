// The senders of burn_status_message: each fills MsgType, Step (progress only) and MsgInfo in the
// block and sends it synchronously to the block's window with the block as WPARAM. Senders of one
// block (a stage's flow and its watchdog thread) are serialised, so a message never carries
// fields filled by another sender.
#include "burn_msg.h"

#include <module_common.h>

#include <mutex>
#include <stdio.h>

namespace {

// Locks picked by the block's address: one block always takes the same lock.
std::mutex &block_lock(const dorvat_thread_para *para) {
    static std::mutex locks[16];
    // Dropping the low four bits and taking the rest modulo 16 maps address 0x1230 to lock 3
    // (0x123 is 291). Blocks a multiple of 256 bytes apart share a lock, which costs waiting but
    // mixes no fields.
    return locks[((uintptr_t)para >> 4) % 16];
}

void send_block(dorvat_thread_para *para) {
    // Callers hold the block's lock while the window handles the message. The handler must
    // therefore not call a sender for the same block, or wait for a thread that does: the lock is
    // not recursive.
    SendMessageA(dorvat_window(para), BURN_STATUS_MESSAGE, (WPARAM)para, 0);
}

int copy_row_text(const burn_msg_row *row, const char *prefix, char *out) {
    const char *text = burn_msg_text(row);
    size_t prefix_len = strlen(prefix);
    size_t text_len = strlen(text);
    // Checked before out is touched, so a failure leaves it unchanged. The sum must stay below 512
    // to leave room for the terminator: a 5-byte prefix allows 506 bytes of text.
    if (prefix_len + text_len >= BURN_MSG_TEXT_LEN) return __LINE__;
    memset(out, 0, BURN_MSG_TEXT_LEN);
    memcpy(out, prefix, prefix_len);
    memcpy(out + prefix_len, text, text_len);
    return 0;
}

}  // namespace

const burn_msg_row *burn_msg_find(burn_msg_group group, int code) {
    int count = 0;
    const burn_msg_row *rows = burn_msg_rows(group, &count);
    for (int i = 0; i < count; ++i) {
        if (rows[i].code == code) return &rows[i];
    }
    return NULL;
}

const char *burn_msg_text(const burn_msg_row *row) {
    return GetACP() == BURN_CHINESE_ACP ? row->zh : row->en;
}

int get_err_str(int code, char *out) {
    const burn_msg_row *row = burn_msg_find(BURN_MSG_ERROR, code);
    if (row == NULL || out == NULL) return __LINE__;
    // Room for the longest int: "[-2147483648]" takes 13 characters and a terminator.
    char prefix[16];
    snprintf(prefix, sizeof prefix, "[%d]", code);
    return copy_row_text(row, prefix, out);
}

int get_run_str(int code, char *out) {
    const burn_msg_row *row = burn_msg_find(BURN_MSG_RUN, code);
    if (row == NULL || out == NULL) return __LINE__;
    return copy_row_text(row, "", out);
}

int send_err_msg(dorvat_thread_para *para, int code) {
    if (para == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    std::lock_guard<std::mutex> guard(block_lock(para));
    para->MsgType = DORVAT_ERROR;
    memset(para->MsgInfo, 0, sizeof para->MsgInfo);
    if (get_err_str(code, para->MsgInfo) != 0) return 0;
    LogPrint("%s %d tid=%d MsgType = 0x%x MsgInfo= %s ", __func__, __LINE__, (int)GetCurrentThreadId(), para->MsgType,
             para->MsgInfo);
    send_block(para);
    return 0;
}

int send_msg_info(dorvat_thread_para *para, int type) {
    if (para == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    const burn_msg_row *row = burn_msg_find(BURN_MSG_STATUS, type);
    // Looked up before the lock and before any write, so an unknown type leaves the block as it
    // was.
    if (row == NULL) return 0;
    std::lock_guard<std::mutex> guard(block_lock(para));
    para->MsgType = type;
    // No memset is needed first: copy_row_text clears all 512 bytes once the length fits.
    copy_row_text(row, "", para->MsgInfo);
    LogPrint("%s %d msg_str_en %s\n", __func__, __LINE__, row->en);
    send_block(para);
    return 0;
}

int send_progress_msg(dorvat_thread_para *para, unsigned percent) {
    if (para == NULL || percent > 100) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    std::lock_guard<std::mutex> guard(block_lock(para));
    // Compared under the lock, so when two threads report the same percent in turn, one message
    // goes out. Only equality is filtered: a fall from 40 to 30 is sent, and a block whose Step is
    // 0 sends nothing for 0.
    if ((unsigned)para->Step == percent) return 0;
    para->Step = (int32_t)percent;
    para->MsgType = DORVAT_STEP;
    memset(para->MsgInfo, 0, sizeof para->MsgInfo);
    send_block(para);
    return 0;
}

int send_run_msg(dorvat_thread_para *para, int code) {
    if (para == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    std::lock_guard<std::mutex> guard(block_lock(para));
    para->MsgType = DORVAT_RUNNING;
    memset(para->MsgInfo, 0, sizeof para->MsgInfo);
    // The running text carries no "[code]" prefix, unlike the error text.
    if (get_run_str(code, para->MsgInfo) != 0) return 0;
    send_block(para);
    return 0;
}
