/* The dialog's end: its buttons, the close request, and the clean-up that runs on every end
   through the dialog (quit codes included). */
#include "tarnwick_dlg.h"

#include <module_common.h>

#include <stdio.h>
#include <string.h>

// Ends the dialog and takes down what start-up and the update command set up. OK and Cancel unload
// the engine, delete its file at m_dorvat_path and end the dialog; OnDestroy then releases what is
// still held, so most of its steps first test whether there is anything left to release. The
// package button goes the other way: it stores the chosen path, works out where the engine file
// belongs and has BindEngine load it.
static void unload_entry(interface_entry *entry, const char *what) {
    if (entry->plug == NULL) return;
    int ret = unload_plugin(entry);
    if (ret != 0) LogPrint("Err: del_Interface ret=%d (%s)", ret, what);
}

void CTarnwickDlg::OnBnClickedOk() {
    // Windows refuses to delete a DLL that is still loaded, so the engine has to be unloaded
    // before the DeleteFileA below. m_engine is cleared with it, because its function table must
    // not be called once the module is gone.
    if (m_engine_entry.plug != NULL) {
        int ret = unload_plugin(&m_engine_entry);
        if (ret != 0) {
            LogPrint("Err: %s %d\n", __func__, __LINE__);
            LogPrint("Err: del_Interface ret=%d", ret);
        }
        m_engine = NULL;
    }
    LogPrint("m_dorvat_path=%s\n", m_dorvat_path);
    if (m_dorvat_path[0] != '\0') DeleteFileA(m_dorvat_path);
    LogPrint("AT: %s %d\n", __func__, __LINE__);
    EndDialog(IDOK);
}

void CTarnwickDlg::OnBnClickedCancel() {
    if (m_engine_entry.plug != NULL) {
        int ret = unload_plugin(&m_engine_entry);
        if (ret != 0) {
            LogPrint("Err: %s %d\n", __func__, __LINE__);
            LogPrint("Err: del_Interface ret=%d", ret);
        }
        m_engine = NULL;
    }
    LogPrint("m_dorvat_path=%s\n", m_dorvat_path);
    if (m_dorvat_path[0] != '\0') DeleteFileA(m_dorvat_path);
    LogPrint("AT: %s %d\n", __func__, __LINE__);
    /* The close request posts one more Exit command, which the ending dialog no longer takes. */
    SendMessage(WM_CLOSE);
    EndDialog(IDCANCEL);
}

void CTarnwickDlg::OnClose() {
    LogPrint("AT: %s %d\n", __func__, __LINE__);
    CDialogEx::OnClose();
}

void CTarnwickDlg::OnDestroy() {
    int ret;

    CDialogEx::OnDestroy();
    LogPrint("AT: %s %d\n", __func__, __LINE__);
    ret = unregister_usb_device();
    if (ret != 0) LogPrint("Err: unregister_usb_device ret=%d", ret);
    unload_entry(&m_usb_entry, "usbxfer");
    m_usb_if = NULL;
    unload_entry(&m_engine_entry, "engine");
    m_engine = NULL;
    /* The drive handle of the update command lives until here. */
    if (m_scsi_dev != NULL && m_scsi != NULL && m_scsi->close_usb != NULL) m_scsi->close_usb(m_scsi_dev);
    // close_usb belongs to the scsicmd module, so the drive is closed before that module is
    // unloaded on the next line.
    m_scsi_dev = NULL;
    unload_entry(&m_scsi_entry, "scsicmd");
    m_scsi = NULL;
    // The count stays 0 when Interface_Init stopped before it set up the centre; there is then
    // nothing to exit.
    if (m_center.count != 0) {
        ret = exit_interfacecenter(&m_center);
        if (ret != 0) LogPrint("Err: exit_InterfaceCenter ret=%d", ret);
    }
    if (m_dorvat_path[0] != '\0') {
        LogPrint("m_dorvat_path=[%s]", m_dorvat_path);
        // IsFileExist returns 0 for a file that exists. After OK or Cancel has already deleted the
        // engine, this test skips a second delete.
        if (IsFileExist(m_dorvat_path) == 0) {
            DeleteFileA(m_dorvat_path);
            LogPrint("删除: %s", m_dorvat_path);
        }
    }
    ret = exit_font();
    if (ret != 0) LogPrint("Err: exit_font ret=%d", ret);
    // The dump has to come before osal_free_all, which empties the table of blocks that the dump
    // lists.
    osal_mem_dump();
    osal_free_all();
    Sleep(500);
}

void CTarnwickDlg::OnBnClickedPkgOpen() {
    CFileDialog dialog(TRUE, NULL, NULL, OFN_EXPLORER | OFN_HIDEREADONLY,
                       "Pkg Files (*.pkg)|*.pkg|All Files (*.*)|*.*||", this);
    char folder[MAX_PATH];

    LogPrint("select pkg file\n");
    if (dialog.DoModal() != IDOK) {
        LogPrint("AT: %s %d\n", __func__, __LINE__);
        return;
    }
    // The tests run left to right and stop at the first failure. snprintf returns the length it
    // needed, so a result equal to the buffer size already means a cut path: with 260 bytes, 259
    // characters fit and 260 do not.
    if (CopyText(m_pkg_path, sizeof m_pkg_path, dialog.GetPathName(), __func__) != 0 || GetModuleDir(folder) != 0 ||
        snprintf(m_dorvat_path, sizeof m_dorvat_path, "%s\\%s", folder, DORVAT_DLL) >= (int)sizeof m_dorvat_path) {
        LogPrint("Err: ret=%d\n", __LINE__);
        return;
    }
    snprintf(m_pkg_text, sizeof m_pkg_text, "%s", m_pkg_path);
    UpdateData(FALSE);
    // BindEngine reads m_pkg_path and m_dorvat_path, so both must be set by now.
    int ret = BindEngine();
    if (ret != 0) {
        LogPrint("Err: ret=%d\n", ret);
        return;
    }
    m_pkg_loaded = 1;
    LogPrint("Load pkg file is OK !*******************************************");
}
