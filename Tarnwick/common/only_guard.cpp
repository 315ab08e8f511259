#include "only_guard.h"

#include <module_common.h>

#include <string.h>

#define UNIRUN_DLL "unirun.dll"

COnly g_only;

/* The guard's entry: fixed storage, so the module it holds stays reachable until the process ends. */
static interface_entry g_only_entry;

COnly::COnly() : m_entry(NULL), m_handle(NULL), m_if(NULL) {}

COnly::~COnly() {
    Release();
}

int COnly::Check(const char *name, const char *key) {
    if (name == NULL || key == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return 1;
    }
    if (m_entry == NULL) {
        memset(&g_only_entry, 0, sizeof g_only_entry);
        m_entry = &g_only_entry;
    }
    if (m_if == NULL) m_if = (const unirun_if *)load_plugin(m_entry, UNIRUN_DLL, UNIRUN_GUID);
    /* Without the module no mutex can be taken: the tool does not run unguarded. */
    if (m_if == NULL || m_if->Only_init == NULL) {
        LogPrint("Err: %s %d %s not usable\n", __func__, __LINE__, UNIRUN_DLL);
        return 1;
    }
    m_handle = m_if->Only_init(name, key);
    if (m_handle == NULL) {
        LogPrint("%s %s already run\n", name, key);
        return 1;
    }
    return 0;
}

void COnly::Release() {
    if (m_handle != NULL && m_if != NULL && m_if->Only_uninit != NULL) m_if->Only_uninit(m_handle);
    m_handle = NULL;
    /* The module stays loaded (its entry keeps it). */
    m_entry = NULL;
    m_if = NULL;
}
