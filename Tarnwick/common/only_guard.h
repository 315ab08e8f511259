/* The single-instance guard of the tool: the single-instance module's named mutex, held until the
   process ends. */
#pragma once

#include <if_center.h>
#include <unirun_if.h>

class COnly {
public:
    COnly();
    ~COnly();
    COnly(const COnly &) = delete;
    COnly &operator=(const COnly &) = delete;

    /* 0 when this is the only instance, 1 otherwise (also when the module cannot be used). */
    int Check(const char *name, const char *key);
    void Release();

private:
    interface_entry *m_entry;
    HANDLE m_handle;
    const unirun_if *m_if;
};

/* The process-wide guard: its destruction at process end releases the mutex. */
extern COnly g_only;
