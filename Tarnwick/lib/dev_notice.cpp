/* Helpers of the device-change handling: the class test and the logs of events and types. */
#include "tool_support.h"

#include <module_common.h>
#include <ruvel_ioctl.h>

#include <dbt.h>
#include <string.h>

// Gives 0 for equal GUIDs and otherwise the number of the line that found the difference, so a
// logged result shows which part did not match. The result carries no ordering, and two NULL
// pointers count as different.
int GUID_compare(const GUID *a, const GUID *b) {
    if (a == NULL || b == NULL) return __LINE__;
    if (a->Data1 != b->Data1) return __LINE__;
    if (a->Data2 != b->Data2 || a->Data3 != b->Data3) return __LINE__;
    if (memcmp(a->Data4, b->Data4, sizeof a->Data4) != 0) return __LINE__;
    return 0;
}

void DumpDeviceEvent(UINT event, const char *name) {
    // The arrival and removal lines print the name through %s, which must not get NULL.
    if (name == NULL) name = "";
    switch (event) {
    case DBT_DEVNODES_CHANGED: LogPrint("DBT_DEVNODES_CHANGED"); break;
    case DBT_DEVICEARRIVAL: LogPrint("[设备插入] [%s]", name); break;
    case DBT_DEVICEQUERYREMOVE: LogPrint("DBT_DEVICEQUERYREMOVE"); break;
    case DBT_DEVICEQUERYREMOVEFAILED: LogPrint("DBT_DEVICEQUERYREMOVEFAILED"); break;
    case DBT_DEVICEREMOVEPENDING: LogPrint("DBT_DEVICEREMOVEPENDING"); break;
    case DBT_DEVICEREMOVECOMPLETE: LogPrint("[设备拔出] [%s]", name); break;
    case DBT_DEVICETYPESPECIFIC: LogPrint("DBT_DEVICETYPESPECIFIC"); break;
    default: LogPrint("未关注设备消息：0x%x", event); break;
    }
}

void DumpDeviceType(DWORD type) {
    switch (type) {
    case DBT_DEVTYP_OEM: LogPrint("DBT_DEVTYP_OEM\n"); break;
    case DBT_DEVTYP_DEVNODE: LogPrint("DBT_DEVTYP_DEVNODE\n"); break;
    case DBT_DEVTYP_VOLUME: LogPrint("DBT_DEVTYP_VOLUME\n"); break;
    case DBT_DEVTYP_PORT: LogPrint("DBT_DEVTYP_PORT\n"); break;
    case DBT_DEVTYP_NET: LogPrint("DBT_DEVTYP_NET\n"); break;
    // Listed without a log line so that interface notices do not fall into the default case and
    // get reported as unknown.
    case DBT_DEVTYP_DEVICEINTERFACE: break;
    case DBT_DEVTYP_HANDLE: LogPrint("DBT_DEVTYP_HANDLE\n"); break;
    default: LogPrint("unknow device type \n"); break;
    }
}

void PrintGuid(int flag) {
    const GUID *g = &GUID_DEVINTERFACE_PKG_USB;
    if (flag == 0) return;
    LogPrint("GUID: %08lX-%04hX-%04hX-%02hhX%02hhX%02hhX%02hhX%02hhX%02hhX%02hhX%02hhX", (unsigned long)g->Data1,
             g->Data2, g->Data3, g->Data4[0], g->Data4[1], g->Data4[2], g->Data4[3], g->Data4[4], g->Data4[5],
             g->Data4[6], g->Data4[7]);
}

// 936 is the Windows code page for Simplified Chinese. Any other system code page, 65001 (UTF-8)
// included, gives 0.
int IsChineseACP(void) {
    return GetACP() == 936 ? 1 : 0;
}
