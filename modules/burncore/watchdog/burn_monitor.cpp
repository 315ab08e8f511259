// The watchdog thread over the flow's data items, the flow's begin, stamp and end, and the
// main-stage run flag.
#include "burn_monitor.h"

#include "burn_cmd.h"
#include "burn_watchdog.h"
#include "data_items.h"

#include <module_common.h>
#include <process.h>

namespace {

// The two items of the copy's list; false (logged) when either is missing.
bool watchdog_items(const dorvat_thread_para *copy, void **tick, void **exit_flag, const char *caller) {
    // Both outputs are set even when the result is false, so start_monitor can still use the exit
    // flag when only the tick is missing.
    data_item_list *list = copy == NULL ? NULL : data_item_list_of(copy);
    *tick = list == NULL ? NULL : data_item_by_name(list, DATA_ITEM_TICK);
    *exit_flag = list == NULL ? NULL : data_item_by_name(list, DATA_ITEM_EXIT);
    if (*tick == NULL || *exit_flag == NULL) {
        LogPrint("err: %s %d\n", caller, __LINE__);
        return false;
    }
    return true;
}

// The item called name of the list, added with length bytes when it is not there yet.
void *item_of(data_item_list *list, const char *name, uint32_t length) {
    // A block that is already there is reused and length is ignored, so a second watchdog_begin on
    // the same list works on the same two blocks.
    void *block = data_item_by_name(list, name);
    return block != NULL ? block : data_item_add(list, name, length);
}

}  // namespace

void __cdecl start_monitor(void *arg) {
    dorvat_thread_para *copy = (dorvat_thread_para *)arg;
    void *tick = NULL, *exit_flag = NULL;
    if (!watchdog_items(copy, &tick, &exit_flag, __func__)) {
        // No loop will run to set the flag, so it is set here to release a flow that waits on it.
        if (exit_flag != NULL) watchdog_exit_store(exit_flag, 1);
        return;
    }
    watchdog_loop(copy, tick, exit_flag);
}

// The thread gets the copy's pointer, not its contents, so the copy and its list must stay alive
// until watchdog_end has returned.
int watchdog_begin(dorvat_thread_para *copy) {
    data_item_list *list = copy == NULL ? NULL : data_item_list_of(copy);
    if (list == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    void *tick = item_of(list, DATA_ITEM_TICK, sizeof(uint64_t));
    void *exit_flag = item_of(list, DATA_ITEM_EXIT, sizeof(uint32_t));
    if (tick == NULL || exit_flag == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // Both values are set before the thread starts. A stop value left by an earlier run would end
    // the new thread at once, and an old exit flag of 1 would let watchdog_end return while the
    // thread still runs.
    watchdog_tick_store(tick, WATCHDOG_TICK_NONE);
    watchdog_exit_store(exit_flag, 0);
    if (_beginthread(start_monitor, WATCHDOG_STACK, copy) == (uintptr_t)-1) {
        // No watchdog: nothing to wait for at the end.
        watchdog_exit_store(exit_flag, 1);
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    return 0;
}

// Each stamp restarts the 90 s measurement, so a long job has to call this between its pieces, as
// dev_range does.
int watchdog_stamp(dorvat_thread_para *copy) {
    void *tick = NULL, *exit_flag = NULL;
    if (!watchdog_items(copy, &tick, &exit_flag, __func__)) return __LINE__;
    uint64_t now = GetTickCount64();
    // 0 and 1 mean "nothing sent yet" and "stop"; a tick never takes them.
    if (now <= WATCHDOG_TICK_STOP) now = WATCHDOG_TICK_STOP + 1;
    watchdog_tick_store(tick, now);
    return 0;
}

// The thread keeps running but measures nothing until the next stamp. A list without the tick item
// is left as it is.
void pom_clear_tick(dorvat_thread_para *para) {
    data_item_list *list = data_item_list_of(para);
    void *tick = list == NULL ? NULL : data_item_by_name(list, DATA_ITEM_TICK);
    if (tick != NULL) watchdog_tick_store(tick, WATCHDOG_TICK_NONE);
}

int watchdog_end(dorvat_thread_para *copy) {
    void *tick = NULL, *exit_flag = NULL;
    if (!watchdog_items(copy, &tick, &exit_flag, __func__)) return __LINE__;
    // The stop value must be stored before the wait, or the loop would have nothing to end on. If
    // the thread timed out earlier or never started, the flag is already 1 and the wait ends at
    // once.
    watchdog_tick_store(tick, WATCHDOG_TICK_STOP);
    while (watchdog_exit_load(exit_flag) != 1) Sleep(WATCHDOG_PERIOD_MS);
    return 0;
}

int pom_read_run_flag(const plug_para_t *plug, burn_dev *dev, pom_run_flag *rec, int *finished) {
    if (plug == NULL || dev == NULL || rec == NULL || finished == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    *finished = 0;
    // The record is read straight into rec, so the caller also gets its contents when the program
    // has not finished.
    int ret = cmd_pom_xfer(dev, rec, plug->pot_para_addr, sizeof *rec, POM_RUN_TARGET, BURN_CBW_DIR_IN, POM_RUN_MODE);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    // All three conditions must hold. The record pom_clear_run_flag writes has the right magic but
    // flag 0 and pot_type 255, so it reads as not finished until a program changes it.
    if (rec->magic != plug->pot_para_magic || rec->flag != 1 || rec->pot_type == POM_RUN_NO_REPORT) {
        LogPrint("Warn: %s %d addr 0x%08x magic 0x%08x flag %d pot_type %d\n", __func__, __LINE__, plug->pot_para_addr,
                 rec->magic, rec->flag, rec->pot_type);
        return 0;
    }
    *finished = 1;
    return 0;
}

// A failed read and an unfinished program both give a line number here; a caller that must tell
// them apart uses pom_read_run_flag.
int pom_check_run_flag(const plug_para_t *plug, burn_dev *dev, pom_run_flag *rec) {
    int finished = 0;
    if (pom_read_run_flag(plug, dev, rec, &finished) != 0) return __LINE__;
    return finished ? 0 : __LINE__;
}

// All 32 bytes are written, including result, so rec should hold a record read earlier or one the
// caller has filled.
int pom_clear_run_flag(const plug_para_t *plug, burn_dev *dev, pom_run_flag *rec) {
    if (plug == NULL || dev == NULL || rec == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    rec->magic = plug->pot_para_magic;
    rec->pot_type = POM_RUN_NO_REPORT;
    rec->flag = 0;
    int ret = cmd_pom_xfer(dev, rec, plug->pot_para_addr, sizeof *rec, POM_RUN_TARGET, 0, POM_RUN_MODE);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}
