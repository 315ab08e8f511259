/* Burn orchestration: device notices, the stage and id of a burn-mode device, one burn thread per
   stage slot, and the engine's messages with the progress posted to the host. */
#include "tarnwick_dlg.h"

#include <module_common.h>
#include <ruvel_ioctl.h>

#include <direct.h>
#include <process.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define LOG_LINES_MAX 1024
#define LOG_LINES_DROP 512
#define BURN_THREAD_STACK 0x10000
#define POM_WAIT_SLICE_MS 1000u

// One block per stage slot, in static storage because the burn thread keeps using its block long
// after StartThread has returned. thread_busy[i] is the claim on thread_param[i]: StartThread
// takes it before it touches the block, and run_stage gives it back once the engine's entry has
// returned.
thread_slot thread_param[THREAD_SLOT_COUNT];
std::atomic<int> thread_busy[THREAD_SLOT_COUNT];

int CTarnwickDlg::GetUsbMode(const char *path, int *stage) {
    if (m_engine == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // The leading :: picks the free function, here and in the wrappers below. Without it the
    // lookup would stop at the member of the same name, whose parameters do not fit.
    return ::GetUsbMode(m_engine, m_usb_if, path, stage);
}

int CTarnwickDlg::GetUsbID(const char *path, unsigned char *id) {
    return ::GetUsbID(m_engine, m_usb_if, path, id);
}
int CTarnwickDlg::SetUsbID(const char *path, unsigned char id) {
    return ::SetUsbID(m_engine, m_usb_if, path, id);
}
int CTarnwickDlg::DataXfer(const char *path, int direction, void *buffer, int length) {
    return ::DataXfer(m_engine, m_usb_if, path, direction, buffer, length);
}
int CTarnwickDlg::GetDevInfo(const char *path, int *stage, int *value) {
    return ::GetDevInfo(m_engine, m_usb_if, path, stage, value);
}
int CTarnwickDlg::ReadPrivate(const char *path, void *buffer, int length) {
    return ::ReadPrivate(m_engine, m_usb_if, path, buffer, length);
}
int CTarnwickDlg::GetPrvLen(const char *path, int *value) {
    return ::GetPrvLen(m_engine, m_usb_if, path, value);
}
int CTarnwickDlg::WritePrivate(const char *path, void *buffer, int length) {
    return ::WritePrivate(m_engine, m_usb_if, path, buffer, length);
}

// Sorts a notice in steps: a volume notice without flags refreshes the drive list and is done, a
// device of another class is refused, and an arriving burn-mode device is asked for its stage and
// id, gets its next id and goes to StartThread. The do/while (0) lets each refusal leave by break
// with ret set, so failures are handled once, after it. A removal of a matching device leaves ret
// at 0 and answers TRUE.
BOOL CTarnwickDlg::OnDeviceChange(UINT event, DWORD_PTR data) {
    const DEV_BROADCAST_HDR *header = (const DEV_BROADCAST_HDR *)data;
    int ret = 0;
    int stage = 0;
    unsigned char id = 0;
    int taken_up = 0; /* an arriving burn-mode device of the driver that the tool set out to burn */

    if (header == NULL) {
        RefreshDiskList();
        return FALSE;
    }
    if ((event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE) &&
        header->dbch_devicetype == DBT_DEVTYP_VOLUME) {
        const DEV_BROADCAST_VOLUME *volume = (const DEV_BROADCAST_VOLUME *)header;
        // Flags mark a media change or a network volume. Such a notice falls through to the
        // interface test below and is refused there.
        if (volume->dbcv_flags == 0) {
            char letter[2] = {unitmask_to_letter(volume->dbcv_unitmask), '\0'};
            LogPrint(event == DBT_DEVICEARRIVAL ? "检测到U盘:[%s]插入!\n" : "检测到U盘:[%s]拔出!\n", letter);
            RefreshDiskList();
            return TRUE;
        }
    }
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) RefreshDiskList();

    do {
        if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
            LogPrint("Not pkg device: GUID_compare ret=%d", __LINE__);
            ret = __LINE__;
            break;
        }
        const DEV_BROADCAST_DEVICEINTERFACE_A *notice = (const DEV_BROADCAST_DEVICEINTERFACE_A *)header;
        int cmp = GUID_compare(&notice->dbcc_classguid, &GUID_DEVINTERFACE_PKG_USB);
        if (cmp != 0) {
            LogPrint("Not pkg device: GUID_compare ret=%d", cmp);
            ret = __LINE__;
            break;
        }
        DumpDeviceEvent(event, notice->dbcc_name);
        // Holds the path of the latest matching notice, a removal included. A running burn is not
        // disturbed, because StartThread copied the path into its slot.
        memset(m_dev_path, 0, sizeof m_dev_path);
        /* The path field holds 259 characters: a longer path is refused, never cut. */
        size_t name_room = header->dbch_size > offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name)
                               ? header->dbch_size - offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name)
                               : 0;
        // name_room is what the notice carries after its fixed fields, so a name without a
        // terminator is not read past the end of the notice. A path of 259 characters passes and
        // one of 260 is refused.
        if (strnlen(notice->dbcc_name, name_room) >= sizeof m_dev_path) {
            LogPrint("Err: %s %d device path too long\n", __func__, __LINE__);
            ret = __LINE__;
            break;
        }
        // Copies no terminator: the memset above supplies it, and the length check leaves at least
        // one zero byte at the end.
        memcpy(m_dev_path, notice->dbcc_name, strnlen(notice->dbcc_name, name_room));

        if (event == DBT_DEVICEREMOVECOMPLETE) break;
        if (event != DBT_DEVICEARRIVAL) {
            LogPrint("AT: %s %d\n", __func__, __LINE__);
            LogPrint("m_ThreadCnt=%d\n", m_ThreadCnt);
            break;
        }
        /* Once the tool posted its own quit, a device taken up would have its burn cut by it. */
        if (m_quit_posted) {
            LogPrint("Err: %s %d the tool is ending, device %s refused\n", __func__, __LINE__, m_dev_path);
            ret = __LINE__;
            break;
        }

        // This runs on the dialog's own thread, so posted messages wait for this half second.
        Sleep(500);
        // From here on a failure counts against the update, and give_up_update may end the tool.
        // Earlier refusals, such as a device of another class, leave this at 0 and the tool goes
        // on waiting.
        taken_up = 1;
        ret = GetUsbMode(m_dev_path, &stage);
        if (ret != 0) {
            LogPrint("Err: GetUsbMode ret=%d", ret);
            break;
        }
        if (stage == STAGE_POL) {
            LogPrint("STAGE_POL\n");
        } else if (stage == STAGE_POM) {
            LogPrint("STAGE_POM\n");
        } else {
            LogPrint("Err: ret=%d GetUsbMode=%d !\n", ret, stage);
            ret = __LINE__;
            break;
        }
        /* One device per stage: a second one is refused while its slot's burn runs, and the
           running slot is left as it is (its device is not touched either). */
        int slot = stage == STAGE_POL ? 0 : 2;
        // An early look that spares the device any transfer. The claim itself is made in
        // StartThread, in one atomic step.
        if (thread_busy[slot].load() != 0) {
            LogPrint("Err: %s %d slot %d busy, device %s refused\n", __func__, __LINE__, slot, m_dev_path);
            // The stage running in that slot reports its own end, so refusing this second device
            // must not end the tool.
            taken_up = 0;
            ret = __LINE__;
            break;
        }
        ret = GetUsbID(m_dev_path, &id);
        if (ret != 0) {
            LogPrint("Err: %s %d\n", __func__, __LINE__);
            LogPrint("Err: GetUsbID ret=%d", ret);
            break;
        }
        LogPrint("usb_id=%02x", id);
        // The id byte records how far a device has come. The loader stage accepts 0xFF and writes
        // 0; the main stage accepts 0 and writes 2. A device that shows another id for its stage
        // is refused, so one that was already stamped here is not started in the same stage again.
        if (stage == STAGE_POL) {
            if (id != 0xFF) {
                LogPrint("Err: STAGE_POL ret=%d 0xff != usb_id(%d)\n", ret, id);
                /* Run by the application the tool is hidden: no one would close the box. */
                if (!update_mode())
                    MessageBoxA(NULL,
                                m_language ? "非未量产设备插入，退出软件再重新打开软件!"
                                           : "Invalid device inserted，restart software again !",
                                "Warning", MB_OK);
                ret = __LINE__;
                break;
            }
            id = 0;
            LogPrint("POL usb_id=%d\n", id);
            // Written before StartThread, so this handler's own transfers to the device are over
            // when the engine's burn begins.
            ret = SetUsbID(m_dev_path, id);
            if (ret != 0) {
                LogPrint("Err: SetUsbID ret=%d\n", ret);
                break;
            }
            LogPrint("STAGE_POL...................................线程启动\n");
            ret = StartThread(0, STAGE_POL, m_dev_path);
        } else {
            if (id != 0) {
                LogPrint("Err: 0x00 != usb_id(%d)\n", id);
                ret = __LINE__;
                break;
            }
            id = 2;
            LogPrint("POM usb_id=%d\n", id);
            ret = SetUsbID(m_dev_path, id);
            if (ret != 0) {
                LogPrint("Err: SetUsbID ret=%d\n", ret);
                break;
            }
            LogPrint("STAGE_POM...................................线程启动\n");
            // Slot 2 also names the work folder and becomes usbID and usbNum, by which
            // OnDorvatMessage tells the main stage from the loader stage.
            ret = StartThread(2, STAGE_POM, m_dev_path);
        }
    } while (0);

    if (ret != 0) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        LogPrint("ret=%d", ret);
        if (taken_up) give_up_update();
        return FALSE;
    }
    return TRUE;
}

// __argc counts the program itself, so 4 means three arguments. InitInstance lets just 3 and 4
// through, so this separates the two accepted ways of starting.
int CTarnwickDlg::update_mode() const {
    return __argc == 4;
}

/* The first slot whose burn thread runs, or -1. */
static int busy_slot() {
    for (int i = 0; i < THREAD_SLOT_COUNT; i++)
        if (thread_busy[i].load() != 0) return i;
    return -1;
}

/* Started to upgrade one camera, the tool cannot go on once its burn-mode device has been refused:
   it ends with the code of a failed burn, so that the application says so at once, and the camera
   stays in burn mode. A stage that still runs ends the tool by its own result instead, and a
   start-up that already failed has posted its own code (1001), which stays the exit code. */
void CTarnwickDlg::give_up_update() {
    // The slots are looked at here as well as in post_quit, so the refusal is not logged as an
    // exit when a running burn would hold the quit back.
    if (!update_mode() || !m_pkg_loaded || busy_slot() >= 0) return;
    LogPrint("Err: %s %d the burn-mode device of the update was refused, exit %d\n", __func__, __LINE__, 32);
    post_quit(32);
}

// Returns 1 when the quit was posted and 0 when a running burn held it back; in that case the code
// is dropped, not kept for later.
int CTarnwickDlg::post_quit(int code) {
    const int slot = busy_slot();
    if (slot >= 0) {
        LogPrint("Err: %s %d exit %d not posted, slot %d burns\n", __func__, __LINE__, code, slot);
        return 0;
    }
    // Makes OnDeviceChange refuse arrivals from now on, since the message loop ends once it
    // reaches the quit.
    m_quit_posted = 1;
    PostQuitMessage(code);
    return 1;
}

// Makes the checks that need no undoing first, then claims the slot, fills its block and starts
// the thread. A failure after the claim has to store 0 in thread_busy before it returns, or that
// stage would be refused until the tool ends. On success the claim passes to the thread, and
// run_stage releases it.
int CTarnwickDlg::StartThread(int id, int stage, const char *path) {
    char folder[MAX_PATH];
    thread_slot *slot;
    dorvat_thread_para *para;

    if (id < 0 || id >= THREAD_SLOT_COUNT) {
        LogPrint("Err: usb_id=%d >= 128 invalid \n", id);
        return __LINE__;
    }
    if (path == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    if (IsFileExist(m_pkg_path) != 0) {
        LogPrint("Err: file(%s) not exist\n", m_pkg_path);
        return __LINE__;
    }
    if (IsFileExist(m_dorvat_path) != 0) {
        LogPrint("Err: file(%s) not exist\n", m_dorvat_path);
        return __LINE__;
    }
    if (m_engine == NULL) {
        LogPrint("Err: burncore_if is NULL\n");
        return __LINE__;
    }
    if (GetModuleDir(folder) != 0) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    /* A running stage keeps its device record inside its slot's block. */
    int idle = 0;
    // Turns 0 into 1 in one step, so of two callers just one goes on. The block may be cleared and
    // refilled only after this, because a running engine works on it.
    if (!thread_busy[id].compare_exchange_strong(idle, 1)) {
        LogPrint("Err: %s %d slot %d busy\n", __func__, __LINE__, id);
        return __LINE__;
    }

    slot = &thread_param[id];
    slot->engine = m_engine;
    para = &slot->para;
    memset(para, 0, sizeof *para);
    para->hWnd = dorvat_window_value(m_hWnd);
    para->MsgType = 0;
    para->Step = 0;
    para->zero1 = 0;
    snprintf(para->PKGPath, sizeof para->PKGPath, "%s", m_pkg_path);
    // Gives each slot its own folder: C:\Tool and slot 2 become C:\Tool\2. snprintf returns the
    // length it wanted, so a result at or above the field's size means the path was cut, and the
    // claim is given back.
    if (snprintf(para->WorkDir, sizeof para->WorkDir, "%s\\%d", folder, id) >= (int)sizeof para->WorkDir) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        thread_busy[id].store(0);
        return __LINE__;
    }
    // The result is not looked at, as the call also fails when the folder is left from an earlier
    // run, which is fine here.
    _mkdir(para->WorkDir);
    para->mode = 0;
    para->dev = 0;
    para->usbID = (uint32_t)id;
    snprintf(para->usbName, sizeof para->usbName, "%s", path);
    para->zero2 = 0;
    para->usbNum = id;
    para->rows.capacity = INTERFACE_CENTER_CAPACITY;
    para->rows.count = (int32_t)m_center.count;
    // Each row pairs a GUID with the operations at the same index of m_center_ops, so the two
    // arrays must keep the same order. The second bound keeps the copy inside the block's rows.
    for (DWORD i = 0; i < m_center.count && i < DORVAT_PARA_ROWS; i++) {
        memcpy(para->rows.row[i].guid, m_center.entry[i].guid, GUID_LEN);
        para->rows.row[i].zero = 0;
        para->rows.row[i].ops = m_center_ops[i];
    }
    para->data[0] = 0;
    memset(&para->data[1], 0xFF, sizeof para->data - 1);
    para->rop_prv = 0;

    /* The main stage's wait counts from the loader stage that precedes it. */
    m_pom_started.store(stage == STAGE_POM ? 1 : 0);
    // _beginthread reports failure as -1, not 0, and the thread's handle is closed by itself when
    // the thread ends, so none is kept.
    if (_beginthread(stage == STAGE_POL ? POLThread : POMThread, BURN_THREAD_STACK, slot) == (uintptr_t)-1) {
        LogPrint("Err: %s %d thread not started\n", __func__, __LINE__);
        thread_busy[id].store(0);
        return __LINE__;
    }
    // Goes down again when OnDorvatMessage sees a success or an error, not when the thread ends.
    // Whether a slot is free is told by thread_busy and not by this count.
    ++m_ThreadCnt;
    LogPrint("AT: %s %d\n", __func__, __LINE__);
    LogPrint("m_ThreadCnt=%d\n", m_ThreadCnt);
    return 0;
}

// The shared body of both thread entries. The return of the engine's entry is taken as the end of
// the stage and goes to OnStageEnd with the slot's index.
static void run_stage(void *arg, int main_stage) {
    thread_slot *slot = (thread_slot *)arg;
    // The difference of the pointers counts whole slots: &thread_param[2] - thread_param is 2.
    int index = (int)(slot - thread_param);
    // Starts as a nonzero line number, so a slot without an engine is reported as failed.
    int ret = __LINE__;
    if (slot->engine == NULL) {
        LogPrint("Err: %s %d\n", main_stage ? "POMThread" : "POLThread", __LINE__);
    } else if (main_stage) {
        ret = slot->engine->DorvatPomEntry(&slot->para);
    } else {
        ret = slot->engine->DorvatPolEntry(&slot->para);
    }
    if (index >= 0 && index < THREAD_SLOT_COUNT) thread_busy[index].store(0);
    /* The dialog learns the stage's end; a loader stage that succeeded starts the main-stage wait. */
    PostMessageA(dorvat_window(&slot->para), TOOL_STAGE_END_MESSAGE, (WPARAM)index, (LPARAM)ret);
}

void __cdecl POLThread(void *slot) {
    run_stage(slot, 0);
}
void __cdecl POMThread(void *slot) {
    run_stage(slot, 1);
}

void CTarnwickDlg::AddLog(const char *text) {
    CListBox *list = (CListBox *)GetDlgItem(IDC_LIST_LOG);
    if (list == NULL || text == NULL) return;
    list->AddString(text);
    if (list->GetCount() > LOG_LINES_MAX)
        for (int i = 0; i < LOG_LINES_DROP; i++) list->DeleteString(0);
    // Selecting the last line also scrolls the list down to it.
    list->SetCurSel(list->GetCount() - 1);
}

void CTarnwickDlg::SetProgress(int percent) {
    CProgressCtrl *bar = (CProgressCtrl *)GetDlgItem(IDC_PROGRESS);
    if (bar != NULL) bar->SetPos(percent);
}

// A step of 0 is not sent. Posting does not wait for the receiver, so a host that is slow to
// answer cannot stall the dialog.
static void post_progress(HWND host, int step) {
    if (host != NULL && step != 0) PostMessageA(host, BURN_PROGRESS_MESSAGE, 0, (LPARAM)step);
}

// Turns the state in the slot's block into a log line, a position of the bar and, for some types,
// a progress message to the host. An error in either stage and a success of the main stage end the
// process here. After a success of the loader stage the tool goes on, because the device still has
// to return for its main stage.
LRESULT CTarnwickDlg::OnDorvatMessage(WPARAM block, LPARAM) {
    const dorvat_thread_para *para = (const dorvat_thread_para *)block;
    // The 64 extra bytes hold the prefix, such as "Running: " or the percentage.
    char line[DORVAT_MSG_LEN + 64];
    char info[DORVAT_MSG_LEN];

    if (para == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        LogPrint("Err: dorvat message wParam is NULL !\n");
        return __LINE__;
    }
    /* The text as the engine left it, never read past its field. */
    memcpy(info, para->MsgInfo, sizeof info);
    info[sizeof info - 1] = '\0';
    const int has_text = info[0] != '\0';

    switch (para->MsgType) {
    case DORVAT_SUCCESS:
        if (has_text)
            snprintf(line, sizeof line, "Success: %s", info);
        else
            snprintf(line, sizeof line, "Success: %d%%", para->Step);
        AddLog(line);
        --m_ThreadCnt;
        LogPrint("m_ThreadCnt=%d\n", m_ThreadCnt);
        break;
    case DORVAT_STEP:
        if (has_text) {
            snprintf(line, sizeof line, "%d%% %s", para->Step, info);
            AddLog(line);
        } else {
            LogPrint("DORVAT_STEP: Step=%d\n", para->Step);
            snprintf(line, sizeof line, "%d%%", para->Step);
            AddLog(line);
            // A step with text moves the bar and the log but is not sent to the host;
            // DORVAT_RUNNING sends its step with or without text.
            post_progress(m_hHost, para->Step);
        }
        SetProgress(para->Step);
        break;
    case DORVAT_ERROR:
        if (has_text) {
            LogPrint("DORVAT_ERROR: usbID=%d Step=%d MsgInfo=[%s]\n", (int)para->usbID, para->Step, info);
            snprintf(line, sizeof line, "Error: %s", info);
        } else {
            LogPrint("DORVAT_ERROR: usbID=%d Step=%d\n", (int)para->usbID, para->Step);
            snprintf(line, sizeof line, "Error: no MsgInfo");
        }
        AddLog(line);
        --m_ThreadCnt;
        LogPrint("m_ThreadCnt=%d\n", m_ThreadCnt);
        break;
    case DORVAT_WARN:
        // Without text the format has no %s, and printf-style functions ignore the argument left
        // over.
        snprintf(line, sizeof line, has_text ? "Warn: %s" : "Warn: no MsgInfo", info);
        AddLog(line);
        break;
    case DORVAT_INIT:
        snprintf(line, sizeof line, has_text ? "Init: %s" : "Init: no MsgInfo", info);
        AddLog(line);
        break;
    case DORVAT_RUNNING:
        if (has_text) {
            LogPrint("DORVAT_RUNNING : usbID=%d Step=%d MsgInfo=[%s]\n", (int)para->usbID, para->Step, info);
            snprintf(line, sizeof line, "Running: %s", info);
        } else {
            LogPrint("DORVAT_RUNNING : usbID=%d Step=%d\n", (int)para->usbID, para->Step);
            snprintf(line, sizeof line, "Running: no MsgInfo");
        }
        AddLog(line);
        post_progress(m_hHost, para->Step);
        break;
    default:
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        LogPrint("Err: thread_param->Error=%x invalid\n", para->MsgType);
        return __LINE__;
    }

    // usbID is the slot that StartThread stored: 0 for the loader stage, 2 for the main stage. A
    // success with 0 falls through and returns; with 2 it exits with code 0.
    if (para->MsgType == DORVAT_SUCCESS && para->usbID > 0) {
        LogPrint("clean thread_param[%d]\n", (int)para->usbID);
        exit(0);
    }
    if (para->MsgType == DORVAT_ERROR) {
        LogPrint("clean thread_param[%d]\n", (int)para->usbID);
        // The same failure code as in give_up_update, OnStageEnd and OnPomWait. exit also runs the
        // destructor of g_only, which gives up the single-instance mutex.
        exit(32);
    }
    return 0;
}

LRESULT CTarnwickDlg::OnStageEnd(WPARAM slot, LPARAM result) {
    LogPrint("AT: %s %d slot %d ended ret=%d\n", __func__, __LINE__, (int)slot, (int)result);
    // The wait starts from the thread's return value and not from the engine's success message, so
    // slot 0 is already free when it begins.
    if (slot == 0 && result == 0) StartPomWait();
    /* The main stage's success or error message ends the tool from inside its handler, before its
       thread can return: a main stage that returned without either reported no burn, and the
       host must not wait for one. */
    if (slot == 2) {
        LogPrint("Err: %s %d the main stage ended without a result (ret=%d): nothing was burned\n", __func__, __LINE__,
                 (int)result);
        AddLog("Error: the main stage ended without a result");
        exit(32);
    }
    return 0;
}

/* After a loader stage that succeeded, the device must come back in its main stage in time. */
struct pom_wait_s {
    HWND window;
    UINT32 wait_ms;
    // The value of m_pom_wait_generation when this wait began, by which OnPomWait recognises a
    // timeout that belongs to an older wait.
    int generation;
    // Points at the dialog's own flag, so the dialog has to exist for as long as the wait polls
    // it.
    std::atomic<int> *started;
};

static void __cdecl pom_wait_thread(void *arg) {
    // The thread owns the block it is given. Copying it first lets it be freed at once, so neither
    // way out of the loop has to clean up.
    pom_wait_s wait = *(pom_wait_s *)arg;
    free(arg);
    const ULONGLONG deadline = GetTickCount64() + wait.wait_ms;
    for (;;) {
        if (wait.started->load() != 0) return;
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) break;
        ULONGLONG left = deadline - now;
        // Short slices let the thread notice a started main stage within about a second. A wait of
        // 2500 ms sleeps for 1000, 1000 and 500.
        Sleep((DWORD)(left < POM_WAIT_SLICE_MS ? left : POM_WAIT_SLICE_MS));
    }
    // The main stage may start between the last look at the flag and this post, so the thread just
    // reports and OnPomWait decides on the dialog's thread.
    PostMessageA(wait.window, TOOL_POM_WAIT_MESSAGE, (WPARAM)wait.generation, 0);
}

void CTarnwickDlg::StartPomWait() {
    pom_wait_s *wait = (pom_wait_s *)calloc(1, sizeof(pom_wait_s));
    if (wait == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return;
    }
    wait->window = m_hWnd;
    wait->wait_ms = m_pom_wait_ms;
    // Raising the number makes any earlier wait stale; its thread may still run, but its message
    // will no longer match.
    wait->generation = ++m_pom_wait_generation;
    wait->started = &m_pom_started;
    if (_beginthread(pom_wait_thread, BURN_THREAD_STACK, wait) == (uintptr_t)-1) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        // A thread that did not start has not taken the block over, so it is still freed here.
        free(wait);
    }
}

LRESULT CTarnwickDlg::OnPomWait(WPARAM generation, LPARAM) {
    // Drops a timeout that no longer counts: when wait 2 has begun, the message of wait 1 carries
    // 1 and is ignored, and so is one that arrives after the main stage has started.
    if ((int)generation != m_pom_wait_generation.load() || m_pom_started.load() != 0) return 0;
    LogPrint("Err: %s %d the device did not come back in its main stage within %u ms\n", __func__, __LINE__,
             m_pom_wait_ms);
    AddLog("Error: the device did not come back in its main stage");
    // Ends the tool with the failure code, so a host waiting for the process is not left without a
    // result.
    exit(32);
    return 0;
}
