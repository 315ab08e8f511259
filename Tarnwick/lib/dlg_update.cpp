/* The update command that switches the camera into burn mode, and the drive list. */
#include "tarnwick_dlg.h"

#include <module_common.h>

#include <stdio.h>
#include <string.h>

// Starts the update on the device named on the command line, and fills the list of drives and
// cameras. The update command checks the files, reloads the scsicmd module and then goes by the
// length of the device name: a longer name is a camera, a single character a drive letter. A drive
// must answer four queries before it gets the update command. Failures end in post_quit, with 1001
// for files, module or drive letter and 1003 for the device.
void CTarnwickDlg::OnBnClickedButtonUpdate() {
    char name[UVC_NAME_LEN];
    const char *device;
    size_t length;
    int ret;

    if (m_pkg_path[0] == '\0' || IsFileExist(m_pkg_path) != 0 || IsFileExist(m_dorvat_path) != 0) {
        LogPrint("Err %s %d ret %d\n", __func__, __LINE__, __LINE__);
        post_quit(1001);
        return;
    }
    // A repeated update starts afresh. The old drive handle is closed first, because close_usb is
    // code in the module about to be unloaded.
    if (m_scsi_entry.plug != NULL) {
        if (m_scsi_dev != NULL && m_scsi != NULL && m_scsi->close_usb != NULL) m_scsi->close_usb(m_scsi_dev);
        m_scsi_dev = NULL;
        ret = unload_plugin(&m_scsi_entry);
        m_scsi = NULL;
        if (ret != 0) {
            LogPrint("Err %s %d ret %d\n", __func__, __LINE__, ret);
            post_quit(1001);
            return;
        }
    }
    m_scsi = (scsicmd_if *)load_plugin(&m_scsi_entry, "scsicmd.dll", SCSICMD_GUID);
    if (m_scsi == NULL) {
        LogPrint("Err %s %d ret %d\n", __func__, __LINE__, __LINE__);
        post_quit(1001);
        return;
    }

    device = __argc >= 3 ? __argv[2] : "";
    // The count stops at UVC_NAME_LEN, so a result equal to it means the name is too long for the
    // name buffer.
    length = strnlen(device, UVC_NAME_LEN);
    if (length == 0) {
        LogPrint("error device name\n");
        post_quit(1003);
        return;
    }
    // "E" has length 1 and goes on to the drive code below; "E:" has length 2 and is already taken
    // for a camera name.
    if (length >= 2) {
        /* A name that does not fit the camera table's field names no camera. */
        if (length >= UVC_NAME_LEN || CopyText(name, sizeof name, device, __func__) != 0 ||
            uvc_run_update_cmd(name) != 0) {
            LogPrint("uvc_run_update_cmd  %s failed.\n", device);
            post_quit(1003);
        }
        return;
    }

    const char letter = device[0];
    LogPrint("disk=[%c]\n", letter);
    if (check_disk_letter(letter) != 0) {
        LogPrint("invalid disk\n");
        post_quit(1001);
        return;
    }
    // The handle stays open when this method returns. The next update or OnDestroy closes it.
    m_scsi_dev = m_scsi->open_usb(letter);
    if (m_scsi_dev == NULL) {
        LogPrint("Err: open_usb %c failed\n", letter);
        post_quit(1003);
        return;
    }
    // The four queries come before the update command, so a drive that fails one of them is never
    // told to reboot.
    if ((ret = do_cmd_get_status(m_scsi_dev, m_scsi)) != 0) {
        LogPrint("Err: do_cmd_get_status failed ret=%d\n", ret);
        post_quit(1003);
        return;
    }
    if ((ret = do_cmd_get_ver_info(m_scsi_dev, m_scsi)) != 0) {
        LogPrint("Err: do_cmd_get_ver_info failed ret=%d\n", ret);
        post_quit(1003);
        return;
    }
    if ((ret = do_cmd_get_swinfo(m_scsi_dev, m_scsi)) != 0) {
        LogPrint("Err: do_cmd_get_swinfo failed ret=%d\n", ret);
        post_quit(1003);
        return;
    }
    if ((ret = do_cmd_get_hwinfo(m_scsi_dev, m_scsi)) != 0) {
        LogPrint("Err: do_cmd_get_hwinfo failed ret=%d\n", ret);
        post_quit(1003);
        return;
    }
    LogPrint("reboot and update firmware\n");
    if ((ret = do_cmd_pkg_update(m_scsi_dev, m_scsi)) != 0) {
        LogPrint("Err: do_cmd_pkg_update failed ret=%d\n", ret);
        post_quit(1003);
        return;
    }
}

// Scans again from scratch and lists removable drives first, then cameras. m_disk_count counts the
// drives alone, so it can be smaller than the number of lines in the box.
void CTarnwickDlg::RefreshDiskList() {
    CComboBox *list = (CComboBox *)GetDlgItem(IDC_COMBO_DISK);
    char line[16];

    if (list == NULL) return;
    list->ResetContent();
    m_disk_count = 0;
    disk_info_scan(m_disks, DISK_COUNT);
    for (int i = 0; i < DISK_COUNT; i++) {
        if (!m_disks[i].present || m_disks[i].type != DRIVE_REMOVABLE) continue;
        snprintf(line, sizeof line, "%c:\\\n", m_disks[i].letter);
        list->AddString(line);
        m_disk_count++;
    }
    list_uvc_dev(m_cameras);
    for (int i = 0; i < UVC_MAX_DEV; i++)
        if (m_cameras[i].present) list->AddString(m_cameras[i].name);
    // Index 0 exists only if something was added.
    if (list->GetCount() > 0) list->SetCurSel(0);
}
