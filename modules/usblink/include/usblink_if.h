/* The USB transfer module's interface: a vendor protocol to the camera in burn mode over the
   driver's bulk control codes. Every data phase travels between a 16-byte transfer command
   (" TC ") and a 16-byte transfer status (" TS "); an application command is a 32-byte block
   (" AC "), an optional data phase and a 16-byte status block (" AS "). All fields are
   little-endian. */
#pragma once

#include <windows.h>

#include <assert.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define USBLINK_GUID "812746A5-A5DB-49da-AF3B-4E50BDD82662"

/* One data phase carries at most this many bytes. */
#define USBLINK_MAX_XFER 0x10000u
/* The device path kept in the handle, with its NUL. */
#define USBLINK_DEVICE_NAME 1028

#define USBLINK_TC_MAGIC " TC "
#define USBLINK_TS_MAGIC " TS "
#define USBLINK_AC_MAGIC " AC "
#define USBLINK_AS_MAGIC " AS "
#define USBLINK_DIR_IN 0x80u
#define USBLINK_DIR_OUT 0x00u
#define USBLINK_AS_MARK 0xFFFFu

/* Application command codes. */
#define USBLINK_CMD_GET_DEV_INF 0x0001u
#define USBLINK_CMD_GET_DEV_STATUS 0x0002u
#define USBLINK_CMD_DISCONNECT_DEV 0x000Fu
#define USBLINK_CMD_POL_XFER 0x0101u
#define USBLINK_CMD_POL_RUN 0x0102u
#define USBLINK_CMD_POM_XFER 0x0201u
#define USBLINK_CMD_POM_RUN 0x0202u
#define USBLINK_CMD_PRV_XFER 0x0301u
#define USBLINK_CMD_GET_DBG_INFO 0x0302u

/* Where the commands that choose their data phase keep the choice, as offsets in the command block. */
#define USBLINK_AC_PRV_DIR_OFFSET 8  /* u32: 0x80 in, 0 out */
#define USBLINK_AC_POL_DIR_OFFSET 16 /* u16: 0x80 in, 0 out */
#define USBLINK_AC_POM_RUN_OFFSET 17 /* byte: 1 = an OUT data phase follows */
#define USBLINK_AC_POM_DIR_OFFSET 19 /* byte: 0x80 in, 0 out */

/* Transfer command, host to device, before every data phase. */
typedef struct tc_t {
    char magic[4];  /* " TC " */
    uint8_t length; /* 16 */
    uint8_t dir;    /* USBLINK_DIR_IN or USBLINK_DIR_OUT */
    uint16_t reserved;
    uint32_t data_len; /* bytes of the data phase, at most USBLINK_MAX_XFER */
    uint32_t reserved2;
} tc_t;

/* Transfer status, device to host, after every data phase. */
typedef struct ts_t {
    char magic[4]; /* " TS " */
    uint32_t tag;  /* 0 */
    uint32_t unused;
    uint16_t state; /* 0 */
    uint16_t unused2;
} ts_t;

/* Application command, built by the caller. */
typedef struct ac_t {
    char magic[4]; /* " AC " */
    uint16_t cmd;
    uint16_t tag; /* echoed by the status block */
    uint8_t param[24];
} ac_t;

/* Application status, after the command and its data phase. */
typedef struct as_t {
    char magic[4]; /* " AS " */
    uint16_t mark; /* 0xFFFF */
    uint16_t tag;
    uint16_t status; /* 0 */
    uint8_t unused[6];
} as_t;

/* The blocks travel on the wire: the same bytes on every width. */
static_assert(sizeof(tc_t) == 16, "transfer command block");
static_assert(sizeof(ts_t) == 16, "transfer status block");
static_assert(sizeof(ac_t) == 32, "application command block");
static_assert(sizeof(as_t) == 16, "application status block");

typedef struct usblink_dev usblink_dev;

/* A command operation: device, command block, data buffer, data length; 0 or a line number. */
typedef int (*usblink_cmd_fn)(usblink_dev *dev, const ac_t *ac, void *buffer, uint32_t length);

/* GetIF("812746A5-A5DB-49da-AF3B-4E50BDD82662"); slots in this order. */
typedef struct usblink_if {
    usblink_dev *(*USBOpen)(const char *device_name);
    void (*USBClose)(usblink_dev *dev);
    int (*GetUSBDevCnt)(int *count);
    usblink_dev *(*USB_info)(usblink_dev *dev);
    /* The bytes the driver moved, or -1 (logged) when the call failed. */
    int (*BulkOut)(usblink_dev *dev, void *data, uint32_t length);
    int (*BulkIn)(usblink_dev *dev, void *buffer, uint32_t length);
    int (*T_Send)(usblink_dev *dev, void *data, uint32_t length);
    int (*T_Recv)(usblink_dev *dev, void *buffer, uint32_t length);
    usblink_cmd_fn get_dev_inf;
    usblink_cmd_fn get_dev_status;
    usblink_cmd_fn disconnect_dev;
    usblink_cmd_fn pol_xfer;
    usblink_cmd_fn pol_run;
    usblink_cmd_fn pom_xfer;
    usblink_cmd_fn pom_run;
    usblink_cmd_fn prv_xfer;
    usblink_cmd_fn get_dbg_info;
} usblink_if;

#ifdef __cplusplus
}
#endif
