/* The SCSI vendor commands of the update: each a 31-byte mass-storage command block handed to the
   SCSI command module's sender of the same name. */
#include "update_mode.h"

#include <module_common.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// Builds the command block for each vendor command and passes it, with a reply buffer where one is
// needed, to the matching function pointer of the SCSI module. Every public function checks the
// function table, then goes through send_cmd, directly or by way of big_info. Results are 0, the
// source line of a failed check here, or the sender's own code. Replies are logged or dropped;
// callers receive only the result.
#define SWINFO_LEN 4096

static void fill_cbw(cbw_t *cbw, uint8_t opcode, uint32_t first, uint32_t second, uint32_t length) {
    memset(cbw, 0, sizeof *cbw);
    cbw->signature = SCSICMD_CBW_SIGNATURE;
    cbw->tag = 0;
    cbw->data_length = length;
    cbw->flags = SCSICMD_FLAG_IN;
    cbw->lun = 0;
    cbw->cb_length = 16;
    cbw->CBWCB[0] = opcode;
    cbw->CBWCB[1] = 0;
    // The two arguments go in host byte order, low byte first on Windows, at bytes 2 to 5 and 6 to
    // 9. The memory transfer's 0x80000000 and 64 become 00 00 00 80 and 40 00 00 00.
    memcpy(&cbw->CBWCB[2], &first, 4);
    memcpy(&cbw->CBWCB[6], &second, 4);
}

static int send_cmd(scsicmd_send_fn sender, scsi_dev *dev, uint8_t opcode, uint32_t first, uint32_t second,
                    void *buffer, uint32_t length, const char *name) {
    cbw_t cbw;
    int ret;

    // Covers a module that leaves this entry of its table empty as well as a device that has not
    // been opened.
    if (sender == NULL || dev == NULL) {
        LogPrint("Err: %s %d\n", name, __LINE__);
        return __LINE__;
    }
    fill_cbw(&cbw, opcode, first, second, length);
    LogPrint("vendor command %s 0x%02X\n", name, opcode);
    ret = sender(dev, &cbw, buffer, length);
    if (ret != 0) LogPrint("Err: %s %d\n", name, __LINE__);
    return ret;
}

int do_cmd_get_status(scsi_dev *dev, const scsicmd_if *cmd) {
    uint8_t data[16];
    uint32_t status;
    int ret;
    static const char *const names[] = {"DEVICE_STATUS_NULL", "DEVICE_STATUS_READY", "DEVICE_STATUS_BUSY",
                                        "DEVICE_STATUS_ERROR"};

    if (cmd == NULL) return __LINE__;
    memset(data, 0, sizeof data);
    ret = send_cmd(cmd->cmd_get_status, dev, SCSICMD_OP_STATUS, 0, 0, data, sizeof data, "do_cmd_get_status");
    if (ret != 0) return ret;
    memcpy(&status, data, 4);
    // The status comes from the device, so it is compared with the four known names before it is
    // used as an index.
    LogPrint("device status: %s\n", status < 4 ? names[status] : "unknown");
    return 0;
}

int do_cmd_get_ver_info(scsi_dev *dev, const scsicmd_if *cmd) {
    uint8_t data[32];
    if (cmd == NULL) return __LINE__;
    memset(data, 0, sizeof data);
    return send_cmd(cmd->cmd_get_ver_info, dev, SCSICMD_OP_VER_INFO, 0, 0, data, sizeof data, "do_cmd_get_ver_info");
}

static int big_info(scsicmd_send_fn sender, scsi_dev *dev, uint8_t opcode, const char *name) {
    // The 4096-byte reply buffer lives on the heap and is freed whether or not the command
    // succeeded; its content is not looked at.
    uint8_t *data = (uint8_t *)calloc(SWINFO_LEN, 1);
    int ret;
    if (data == NULL) {
        LogPrint("Err: %s %d\n", name, __LINE__);
        return __LINE__;
    }
    ret = send_cmd(sender, dev, opcode, 0, 0, data, SWINFO_LEN, name);
    free(data);
    return ret;
}

int do_cmd_get_swinfo(scsi_dev *dev, const scsicmd_if *cmd) {
    if (cmd == NULL) return __LINE__;
    return big_info(cmd->cmd_get_swinfo, dev, SCSICMD_OP_SWINFO, "do_cmd_get_swinfo");
}

int do_cmd_get_hwinfo(scsi_dev *dev, const scsicmd_if *cmd) {
    if (cmd == NULL) return __LINE__;
    return big_info(cmd->cmd_get_hwinfo, dev, SCSICMD_OP_HWINFO, "do_cmd_get_hwinfo");
}

int do_cmd_pkg_update(scsi_dev *dev, const scsicmd_if *cmd) {
    if (cmd == NULL) return __LINE__;
    // No buffer and length 0: the command has no data stage, although fill_cbw still sets the
    // inbound flag.
    return send_cmd(cmd->cmd_pkg_update, dev, SCSICMD_OP_PKG_UPDATE, 0, 0, NULL, 0, "do_cmd_pkg_update");
}

int do_cmd_mem_xfer(scsi_dev *dev, const scsicmd_if *cmd) {
    uint32_t words[16];
    int ret;
    if (cmd == NULL) return __LINE__;
    memset(words, 0, sizeof words);
    // The count of 64 equals the size of the reply buffer, 16 words of 4 bytes; change the two
    // together.
    ret =
        send_cmd(cmd->cmd_mem_xfer, dev, SCSICMD_OP_MEM_XFER, 0x80000000u, 64, words, sizeof words, "do_cmd_mem_xfer");
    if (ret != 0) return ret;
    for (int i = 0; i < 16; i++) LogPrint("[%3d]:%08X", i, words[i]);
    return 0;
}

int do_cmd_reg_xfer(scsi_dev *dev, const scsicmd_if *cmd) {
    uint32_t words[2];
    char addr[16], val[16];
    int ret;
    if (cmd == NULL) return __LINE__;
    memset(words, 0, sizeof words);
    ret = send_cmd(cmd->cmd_reg_xfer, dev, SCSICMD_OP_REG_XFER, 0x40000000u, 4, words, sizeof words, "do_cmd_reg_xfer");
    if (ret != 0) return ret;
    // Eight hex digits and the terminator take 9 of the 16 bytes. The first reply word is logged
    // as the address, the second as the value.
    snprintf(addr, sizeof addr, "%08X", words[0]);
    snprintf(val, sizeof val, "%08X", words[1]);
    LogPrint("addr:%s", addr);
    LogPrint("val:%s", val);
    return 0;
}

int do_cmd_prg_run(scsi_dev *dev, const scsicmd_if *cmd) {
    if (cmd == NULL) return __LINE__;
    return send_cmd(cmd->cmd_prg_run, dev, SCSICMD_OP_PRG_RUN, 0, 0, NULL, 0, "do_cmd_prg_run");
}
