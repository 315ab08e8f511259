/* The USB command transport of the engine: the USB device object behind a device record, the two
   raw bulk transfers over the driver, the 31-byte command block and 13-byte status block with the
   process-wide tag counter, and one sender per command that runs the command's three phases
   (block out, optional data phase, status in).

   Every int result is 0 on success, otherwise the source line where the failure was found, except
   where a function says otherwise. */
#pragma once

#include "core/dorvat_para.h"

#include <stdint.h>

/* Handle kind of a USB device object in compat's handle table ("VDEV"). */
#define BURN_KIND_USB_DEV 0x56444556u

#define V_DEV_NAME_LEN 1028
#define BURN_CBW_LEN 31
#define BURN_CSW_LEN 13
#define BURN_CB_LEN 16
#define BURN_CBW_DIR_IN 0x80 /* data phase from the device to the PC */

#pragma pack(push, 1)

/* The command block. */
typedef struct burn_cbw {
    uint32_t signature;     /* 0 on USB */
    uint32_t tag;           /* next_cbw_tag(), zero-extended; 0 where a command draws none */
    uint32_t data_len;      /* bytes of the data phase, or an operand of a command without one */
    uint8_t flags;          /* BURN_CBW_DIR_IN or 0 */
    uint8_t lun;            /* 0 */
    uint8_t cb_len;         /* 16, or 0 for commands 51, 52 and 53 */
    uint8_t cb[BURN_CB_LEN]; /* byte 0: the command code; 1..15 its operands, little-endian */
} burn_cbw;

/* The status block. */
typedef struct burn_csw {
    uint32_t dCSWSignature; /* must be 0 */
    uint32_t unused;
    uint32_t check_code;    /* the device's check code where a command asks for one */
    uint8_t bCSWStatus;     /* 0 success, 1 command not supported, other: failure */
} burn_csw;

#pragma pack(pop)

static_assert(sizeof(burn_cbw) == BURN_CBW_LEN, "command block of 31 bytes");
static_assert(offsetof(burn_cbw, data_len) == 8 && offsetof(burn_cbw, flags) == 12 &&
                  offsetof(burn_cbw, cb_len) == 14 && offsetof(burn_cbw, cb) == 15,
              "command block offsets");
static_assert(sizeof(burn_csw) == BURN_CSW_LEN, "status block of 13 bytes");
static_assert(offsetof(burn_csw, check_code) == 8 && offsetof(burn_csw, bCSWStatus) == 12, "status block offsets");

/* The USB device object: the driver's device handle and the interface path it was opened with. */
typedef struct v_dev {
    HANDLE handle;
    char name[V_DEV_NAME_LEN];
} v_dev;

/* ---- device object ---- */
/* Opens path into dev: dev->handle becomes the handle of a new v_dev (the flag stays the caller's). */
int usb_dev_open(const char *path, burn_dev *dev);
/* Closes the v_dev behind dev->handle, releases the handle and zeroes dev->handle. */
int usb_dev_close(burn_dev *dev);
/* The v_dev behind a USB record, or NULL (no record, a serial record, no or another object). */
v_dev *usb_dev_of(const burn_dev *dev);
/* A new v_dev opened on path (CreateFileA, read and write, shared read and write), or NULL. */
v_dev *v_dev_open(const char *path);
/* Closes the handle when set (a failing close is logged), zeroes and frees the object. */
void v_dev_close(v_dev *dev);

/* ---- raw transfers: one DeviceIoControl of exactly len bytes ---- */
int v_dev_write(v_dev *dev, const void *buf, uint32_t len);
int v_dev_read(v_dev *dev, void *buf, uint32_t len);

/* The process-wide u16 tag: returns it, then adds 1 (65535 is followed by 0). */
uint16_t next_cbw_tag(void);

/* ---- senders: the command layer fills signature, tag and operands; each sender sets its code,
   data length, command length and, where it says so, the direction, then runs the exchange ---- */
int v_get_inf_s(v_dev *dev, burn_cbw *cbw, void *buf, uint32_t len);  /* 1, data in */
int v_dis_dev_s(v_dev *dev, burn_cbw *cbw, void *buf, uint32_t len);  /* 15, status byte not looked at */
int v_l_xfer_s(v_dev *dev, burn_cbw *cbw, void *buf, uint32_t len);   /* 17, caller's direction */
int v_l_run_s(v_dev *dev, burn_cbw *cbw, void *buf, uint32_t len);    /* 18 */
int v_m_xfer_s(v_dev *dev, burn_cbw *cbw, void *buf, uint32_t len);   /* 33, caller's direction */
int v_m_run_s(v_dev *dev, burn_cbw *cbw, void *buf, uint32_t len);    /* 34 */
int v_dat_xfer_s(v_dev *dev, burn_cbw *cbw, void *buf, uint32_t len); /* 49, caller's direction */
/* The block as built (52, 53): status 1 is a warning and a success. */
int usb_send_cmd(v_dev *dev, const burn_cbw *cbw);
/* The check-code command (51): a 13-byte reply with the code at byte 8, then the status block.
   Returns 1 (not a line) when the device answers the reply with status 1 (not supported). */
int v_m_device_verify(v_dev *dev, const burn_cbw *cbw, uint32_t *check_code);
