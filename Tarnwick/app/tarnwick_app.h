/* The tool's application object: compatibility restart, single instance, argument count, and the
   hidden dialog run modally. */
#pragma once

#include <afxwin.h>

class CTarnwickApp : public CWinApp {
public:
    BOOL InitInstance() override;
    /* The relaunched copy's exit code after a compatibility restart, else the framework's. */
    int ExitInstance() override;

private:
    int m_restart_code = -1;
};
