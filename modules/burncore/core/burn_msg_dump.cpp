// What no flow calls: the dump of a parameter block into the log and the two senders that walk
// the message table, with which a tool's handling of every message can be watched.
#include "burn_msg.h"

#include <module_common.h>

#include <stdio.h>

#define TEST_MSG_GAP_MS 2000
#define TEST_PROGRESS_LAST 90
#define TEST_PROGRESS_STEP 10

namespace {

const char kDashes[] = "--------------------------------------------------------------------------------\n";

// One message as the table gives it: type, step and text, after the pause between messages.
void send_test_message(dorvat_thread_para *para, int type, int step, const char *text) {
    Sleep(TEST_MSG_GAP_MS);
    para->MsgType = type;
    para->Step = step;
    memset(para->MsgInfo, 0, sizeof para->MsgInfo);
    // At most 511 bytes are copied, so the last byte keeps its zero from the memset and the text
    // ends inside the field. A NULL text leaves the field empty, as the progress messages need.
    if (text != NULL) memcpy(para->MsgInfo, text, strnlen(text, sizeof para->MsgInfo - 1));
    // The call returns once the window has handled the message, so the block can then be refilled
    // for the next one. The per-block lock of the regular senders is not taken here: no other
    // sender may use the block during a walk.
    SendMessageA(dorvat_window(para), BURN_STATUS_MESSAGE, (WPARAM)para, 0);
}

void send_test_progress(dorvat_thread_para *para) {
    // Ten messages, 0, 10 and so on up to 90, take at least 20 seconds. They bypass
    // send_progress_msg, which would drop the first value if Step already held 0.
    for (int step = 0; step <= TEST_PROGRESS_LAST; step += TEST_PROGRESS_STEP)
        send_test_message(para, DORVAT_STEP, step, NULL);
}

}  // namespace

void dump_thread_para(const dorvat_thread_para *para) {
    LogPrint(kDashes);
    LogPrint("Tid %d\n", (int)GetCurrentThreadId());
    if (para == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        LogPrint(kDashes);
        return;
    }
    // Text fields are printed up to their end, whether or not they hold a terminator.
    const int msg = (int)strnlen(para->MsgInfo, sizeof para->MsgInfo);
    const int work = (int)strnlen(para->WorkDir, sizeof para->WorkDir);
    const int pkg = (int)strnlen(para->PKGPath, sizeof para->PKGPath);
    const int name = (int)strnlen(para->usbName, sizeof para->usbName);
    const int guid = (int)strnlen(para->usbGUID, sizeof para->usbGUID);
    const int data = (int)strnlen((const char *)para->data, sizeof para->data);
    uint32_t linuxusb = 0;
    // The first four of the 64 bytes are logged as one integer; memcpy reads them whatever the
    // alignment of the byte array.
    memcpy(&linuxusb, para->linuxusb, sizeof linuxusb);
    LogPrint("hWnd %d\n", (int)para->hWnd);
    LogPrint("MsgType %d\n", para->MsgType);
    LogPrint("Step %d\n", para->Step);
    LogPrint("MsgInfo[DORVAT_MSG_LEN] %.*s\n", msg, para->MsgInfo);
    LogPrint("zero1 %d\n", para->zero1);
    LogPrint("WorkDir[MAX_PATH] %.*s\n", work, para->WorkDir);
    LogPrint("PKGPath[MAX_PATH] %.*s\n", pkg, para->PKGPath);
    LogPrint("usbID %d\n", (int)para->usbID);
    LogPrint("usbID %d usbName[USB_NAME_LEN] %.*s\n", (int)para->usbID, name, para->usbName);
    LogPrint("usbGUID[GUID_LEN] %.*s\n", guid, para->usbGUID);
    LogPrint("zero2 %d\n", para->zero2);
    LogPrint("usbNum %d\n", para->usbNum);
    // Printed as text, so binary content is cut at its first zero byte.
    LogPrint("data[64] %.*s\n", data, (const char *)para->data);
    LogPrint("rop_prv %d\n", (int)para->rop_prv);
    LogPrint("linuxusb[64] %d\n", (int)linuxusb);
    LogPrint(kDashes);
}

int send_msg_test(dorvat_thread_para *para) {
    if (para == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    int count = 0;
    const burn_msg_row *status = burn_msg_rows(BURN_MSG_STATUS, &count);
    // With the present table the walk needs at least 86 seconds: 54 for the 27 errors, 20 for the
    // ten progress values and 12 for the six other rows.
    for (int i = 0; i < count; ++i) {
        if (status[i].code == DORVAT_ERROR) {
            int errors = 0;
            const burn_msg_row *rows = burn_msg_rows(BURN_MSG_ERROR, &errors);
            for (int e = 0; e < errors; ++e) {
                Sleep(TEST_MSG_GAP_MS);
                // This sender takes the block's lock itself and builds the text in the machine's
                // language, while the other rows of the walk go out in English.
                send_err_msg(para, rows[e].code);
            }
        } else if (status[i].code == DORVAT_STEP) {
            send_test_progress(para);
        } else {
            send_test_message(para, status[i].code, 0, status[i].en);
        }
    }
    return 0;
}

int send_progress_msg_test(dorvat_thread_para *para) {
    if (para == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    send_test_progress(para);
    return 0;
}
