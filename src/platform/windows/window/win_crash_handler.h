// The process's last-chance exception handler: logs the fault, writes a minidump into
// <data folder>/dmp named by the local time ("yyyyMMddhhmmss.dmp") and ends the process without
// the system's error dialog.
#pragma once

#include <windows.h>
#include <dbghelp.h>

namespace platform {

// Sets win_crash_handler as the unhandled-exception filter and turns off the fault dialog.
void install_win_crash_handler();

// Runs on the faulting thread; returns EXCEPTION_EXECUTE_HANDLER. Log lines are on disk when
// it returns.
LONG WINAPI win_crash_handler(EXCEPTION_POINTERS *pointers);

}  // namespace platform
