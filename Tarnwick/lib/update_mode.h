/* Switching a camera into burn mode: the extension-unit control through Media Foundation and
   kernel streaming (camera name), the SCSI vendor commands (drive letter), and the drive scan. */
#pragma once

#include <scsicmd_if.h>

#include <windows.h>

#define UVC_MAX_DEV 32
#define UVC_NAME_LEN 260
#define UVC_INDEX_NONE 255
#define DISK_COUNT 26

/* The vendor extension unit's update control. */
#define XU_UPDATE_NODE 2
#define XU_UPDATE_ID 1
extern const GUID xu_update_set; /* {6C1D2018-6311-4A2E-BA2C-6890EB334016} */

typedef struct disk_info {
    char letter;
    unsigned char present;
    int type;
} disk_info;

typedef struct uvc_dev_info {
    int present;
    char name[UVC_NAME_LEN];
} uvc_dev_info;

/* ---- drives ---- */
void disk_info_init(disk_info *table, int count);
void disk_info_set(disk_info *table, int count, char letter, int type);
int disk_info_scan(disk_info *table, int count);
int get_drive_type(char letter);
char unitmask_to_letter(DWORD unit_mask);
int check_disk_letter(char letter);
const char *drive_type_name(int type);
void disk_info_dump(disk_info *table, int count);

/* ---- vendor commands on the camera's storage volume ---- */
int do_cmd_get_status(scsi_dev *dev, const scsicmd_if *cmd);
int do_cmd_get_ver_info(scsi_dev *dev, const scsicmd_if *cmd);
int do_cmd_get_swinfo(scsi_dev *dev, const scsicmd_if *cmd);
int do_cmd_get_hwinfo(scsi_dev *dev, const scsicmd_if *cmd);
int do_cmd_pkg_update(scsi_dev *dev, const scsicmd_if *cmd);
int do_cmd_mem_xfer(scsi_dev *dev, const scsicmd_if *cmd);
int do_cmd_reg_xfer(scsi_dev *dev, const scsicmd_if *cmd);
int do_cmd_prg_run(scsi_dev *dev, const scsicmd_if *cmd);

/* ---- cameras through Media Foundation ---- */
HRESULT get_uvc_dev(void);
HRESULT get_uvc_name(int index);
HRESULT get_uvc_vidcap(int index);
HRESULT init_uvc(int index);
void release_uvc_dev(void);
HRESULT run_xu_cmd(const GUID *set, ULONG node, ULONG id, ULONG flags, void *data, ULONG length, ULONG *returned);
int uvc_run_update_cmd(const char *name);
int list_uvc_dev(uvc_dev_info *table);
/* Sources found by the last get_uvc_dev; the texts of the last get_uvc_name / get_uvc_vidcap. */
UINT32 uvc_dev_count(void);
const char *uvc_last_name(void);
const char *uvc_last_link(void);
