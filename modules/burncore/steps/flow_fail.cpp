// The flows' failure reporting: one message per stage, one log line per failure.
#include "flow_fail.h"

#include "burn_msg.h"

#include <module_common.h>

int flow_fail(flow_report *report, const pkg_work *w, int line, int code) {
    LogPrint("err: %s %d ret %d\n", report->flow, line, code);
    if (!report->message_sent && code != 0) send_err_msg(w->copy != NULL ? w->copy : w->caller, code);
    report->message_sent = 1;
    return line;
}

int flow_failed_with_message(flow_report *report, int line) {
    report->message_sent = 1;
    LogPrint("err: %s %d\n", report->flow, line);
    return line;
}
