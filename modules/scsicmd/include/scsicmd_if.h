/* The SCSI vendor command module's interface: vendor commands to the camera while it shows itself
   as a storage volume, each handed in as a 31-byte mass-storage command block wrapper whose
   16-byte command block goes out through SCSI pass-through direct on the drive's volume. */
#pragma once

#include <windows.h>

#include <assert.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SCSICMD_GUID "368D6D2F-5EF4-4fb3-BEEC-2BE0D840BAF5"

/* Data bytes per command. */
#define MAX_LEN 0x8000

#define SCSICMD_CBW_SIGNATURE 0x43425355u /* "USBC" */
#define SCSICMD_FLAG_IN 0x80u
#define SCSICMD_FLAG_OUT 0x00u

/* Vendor opcodes (the first byte of the command block); 0xF3 is not one of them. */
#define SCSICMD_OP_STATUS 0xF0u
#define SCSICMD_OP_VER_INFO 0xF1u
#define SCSICMD_OP_SWINFO 0xF2u
#define SCSICMD_OP_HWINFO 0xF4u
#define SCSICMD_OP_REG_XFER 0xF5u
#define SCSICMD_OP_MEM_XFER 0xF6u
#define SCSICMD_OP_PRG_RUN 0xF7u
#define SCSICMD_OP_PKG_UPDATE 0xF8u /* the camera restarts to be updated and does not answer */

/* The command block wrapper, built by the caller; packed, as it is 31 bytes on the wire. */
#pragma pack(push, 1)
typedef struct cbw_t {
    uint32_t signature;   /* "USBC"; not examined */
    uint32_t tag;         /* not examined */
    uint32_t data_length; /* not examined: the length argument counts */
    uint8_t flags;        /* SCSICMD_FLAG_IN or SCSICMD_FLAG_OUT */
    uint8_t lun;          /* not examined */
    uint8_t cb_length;    /* not examined: 16 bytes are always sent */
    uint8_t CBWCB[16];    /* the command block; CBWCB[0] is the opcode */
} cbw_t;
#pragma pack(pop)
static_assert(sizeof(cbw_t) == 31, "command block wrapper");

typedef struct scsi_dev scsi_dev;

/* A sender: volume handle, wrapper, data buffer, data length; 0 or a line number. */
typedef int (*scsicmd_send_fn)(scsi_dev *dev, const cbw_t *cbw, void *buffer, uint32_t length);

/* GetIF("368D6D2F-5EF4-4fb3-BEEC-2BE0D840BAF5"); slots in this order. Slots 2 to 9 are one sender
   under eight names: the opcode in the wrapper decides what the camera does. */
typedef struct scsicmd_if {
    scsi_dev *(*open_usb)(char letter);
    int (*close_usb)(scsi_dev *dev);
    scsicmd_send_fn cmd_get_status;
    scsicmd_send_fn cmd_get_ver_info;
    scsicmd_send_fn cmd_get_swinfo;
    scsicmd_send_fn cmd_get_hwinfo;
    scsicmd_send_fn cmd_pkg_update;
    scsicmd_send_fn cmd_mem_xfer;
    scsicmd_send_fn cmd_reg_xfer;
    scsicmd_send_fn cmd_prg_run;
} scsicmd_if;

#ifdef __cplusplus
}
#endif
