/*
 * Runs the tool's whole life inside InitInstance: relaunch test, single-instance guard, argument
 * count, common controls and GDI+, then the dialog run modally. It ends by returning FALSE, so MFC
 * goes straight to ExitInstance and does not enter its own message loop. The order matters: a
 * relaunching parent returns before it takes the guard, because the copy it waits for has to take
 * that same guard. The copy's exit code travels through m_restart_code to ExitInstance.
 */
#include "tarnwick_app.h"

#include "only_guard.h"
#include "tarnwick_dlg.h"

#include <commctrl.h>
#include <gdiplus.h>
#include <if_center.h>
#include <module_common.h>

#include <process.h>
#include <stdlib.h>

#define ONLY_NAME "Tarnbolt"
#define ONLY_KEY "81535068"

CTarnwickApp theApp;
static Gdiplus::GdiplusStartupInput g_gdiplus_input;

/* Starts the program again with the same arguments, each as it came (no command line is built
   and split again), waits for it and returns its exit code, so the host reads the real outcome. */
static int restart_self(const char *program) {
    // The extra element holds the NULL that _spawnv needs at the end: with __argc 3 there are 4
    // pointers.
    const char **argv = (const char **)calloc((size_t)__argc + 1, sizeof(char *));
    if (argv == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return 1001;
    }
    argv[0] = program;
    for (int i = 1; i < __argc; i++) argv[i] = __argv[i];
    argv[__argc] = NULL;
    intptr_t code = _spawnv(_P_WAIT, program, argv);
    free(argv);
    if (code == -1) {
        LogPrint("Err: %s %d restart of %s failed\n", __func__, __LINE__, program);
        return 1001;
    }
    return (int)code;
}

BOOL CTarnwickApp::InitInstance() {
    char program[MAX_PATH];
    ULONG_PTR gdiplus_token = 0;

    memset(program, 0, sizeof program);
    GetModuleFileNameA(NULL, program, sizeof program);

    if (CheckIgnoreFreeLibrary() == 1) {
        m_restart_code = restart_self(program);
        return FALSE;
    }

    if (g_only.Check(ONLY_NAME, ONLY_KEY) != 0) exit(1002);

    if (__argc != 3 && __argc != 4) {
        LogPrint("Err: __argc = %d", __argc);
        exit(1000);
    }

    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);
    Gdiplus::GdiplusStartup(&gdiplus_token, &g_gdiplus_input, NULL);
    SetRegistryKey("Local AppWizard-Generated Applications");

    {
        CTarnwickDlg dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        // Cleared while dlg still exists, so the framework does not reach for a destroyed stack
        // object during shutdown.
        m_pMainWnd = NULL;
    }
    Gdiplus::GdiplusShutdown(gdiplus_token);
    return FALSE;
}

int CTarnwickApp::ExitInstance() {
    if (m_restart_code >= 0) return m_restart_code;
    return CWinApp::ExitInstance();
}
