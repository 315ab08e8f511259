/* The USB command transport of the engine: the USB device object behind a device record, the two
   raw bulk transfers over the driver, and one sender per command that runs the command's three
   phases (block out, optional data phase, status in) with the blocks of burn_blocks.h.

   Every int result is 0 on success, otherwise the source line where the failure was found, except
   where a function says otherwise. */
#pragma once

#include "burn_blocks.h"
#include "dorvat_para.h"

#include <stdint.h>

/* Handle kind of a USB device object in compat's handle table ("VDEV"). */
#define BURN_KIND_USB_DEV 0x56444556u

#define V_DEV_NAME_LEN 1028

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

/* ---- raw transfers: one DeviceIoControl of exactly len bytes. The data travels as the call's
   output buffer in both directions, which the driver maps for writing, as the platform does: a
   write's buffer must be writable memory too, never constant data. ---- */
int v_dev_write(v_dev *dev, void *buf, uint32_t len);
int v_dev_read(v_dev *dev, void *buf, uint32_t len);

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
