/* How the main-stage flows report a failure to the tool: the first failure of a flow sends its
   error message (the step's own code, or 211 "pom err" where it has none) with the flow's working
   copy, or with the caller's block while there is no copy yet; a later failure of the same flow
   sends nothing more, so the tool sees one error per stage. Every failure is logged once, with the
   flow's name, the line and the code. */
#pragma once

#include "pkg_work.h"

typedef struct flow_report {
    const char *flow; /* the flow's name in the log */
    int message_sent; /* an error message of this flow, or its success, went out */
} flow_report;

/* The failure at line with code (0: none to send); returns line. */
int flow_fail(flow_report *report, const pkg_work *w, int line, int code);
/* The failure at line of a step that sent its own message already; returns line. */
int flow_failed_with_message(flow_report *report, int line);
