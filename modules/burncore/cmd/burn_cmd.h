/* The command layer: one function per device command. Each checks its arguments, looks at the
   record's transport flag, fills the command block for USB and hands it to the USB sender, or
   takes the serial form of the command. The network burn has its own entry points here with the
   same calling style.

   Every function returns 0 on success, otherwise a source line number, and logs its failures.
   Commands 52 and 53 have no serial form: on a serial line they send nothing and succeed (storage
   closing sends 52 to every device). The private-area transfer (49) has none either and fails
   there, since nothing would move. */
#pragma once

#include "burn_blocks.h"
#include "dorvat_para.h"

#include <stdint.h>

/* The network device record of the network transport. */
typedef struct net_dev net_dev;

/* 1: the 32-byte information into buf (cbw: NULL, the layer builds the block). */
int cmd_get_dev_info(burn_dev *dev, burn_cbw *cbw, void *buf);
/* 1: byte 8 of the reply, the protocol version of the device's burn program, into *version. */
int get_rop_version(burn_dev *dev, uint32_t *version);
/* 15: the device leaves the bus. */
int cmd_disconnect_dev(burn_dev *dev);
/* 17: loader-stage memory transfer; flags BURN_CBW_DIR_IN reads, 0 writes; address and len not 0. */
int cmd_pol_xfer(burn_dev *dev, void *buf, uint32_t address, uint32_t len, uint8_t flags);
/* 18: runs the program at address (not 0) with arg. */
int cmd_pol_run(burn_dev *dev, uint32_t address, uint8_t arg);
/* 33: main-stage transfer of len (not 0) bytes at a 64-bit address of target. */
int cmd_pom_xfer(burn_dev *dev, void *buf, uint64_t address, uint32_t len, uint8_t target, uint8_t flags,
                 uint16_t mode);
/* 34: runs the program at address with two argument bytes. */
int cmd_pom_run(burn_dev *dev, uint32_t address, uint8_t first, uint8_t second);
/* 49: private-area transfer (cbw: NULL). */
int cmd_prv_xfer(burn_dev *dev, burn_cbw *cbw, uint8_t flags, void *buf, uint32_t len);
/* 51: the device's check code of a 64-bit range into *result. Returns 1 (not a line) when the
   device does not support the command. */
int device_cal_check_code(burn_dev *dev, uint64_t start, uint8_t target, uint8_t mode, uint32_t len_high,
                          uint32_t len_low, uint32_t *result);
/* 52: closes the storage; a device without the command succeeds. */
int cmd_pom_close(burn_dev *dev, uint8_t arg);
/* 53: erases a 64-bit range; a device without the command succeeds. */
int cmd_pom_send_erase(burn_dev *dev, uint64_t start, uint64_t len, uint8_t arg1, uint8_t arg2);

/* Network entry points (no transport flag is read). */
int get_net_devinfo(net_dev *dev, void *info);
int net_dev_init(net_dev *dev, uint8_t storage_type);
int net_format_storage(net_dev *dev, uint8_t storage_type);
int net_dev_reset(net_dev *dev);
int net_xfer_data(net_dev *dev, void *buf, uint64_t address, uint32_t len, uint8_t target, uint8_t flags,
                  uint16_t mode);

/* Main-stage transfer of a 64-bit length split into pieces of chunk bytes, each a cmd_pom_xfer
   with the address and the buffer advancing; the first failing piece ends it. dev, buf and a
   non-zero length are required. */
int pom_cmd_xfer(burn_dev *dev, void *buf, uint32_t addr_low, uint32_t addr_high, uint32_t len_low, uint32_t len_high,
                 uint8_t target, uint8_t flags, uint16_t mode, uint32_t chunk);
