/* The command layer: one function per device command. Each checks its arguments, looks at the
   record's transport flag, fills the command block for USB and hands it to the USB sender, or
   takes the serial form of the command. The network burn has its own entry points here with the
   same calling style.

   Every function returns 0 on success, otherwise a source line number, and logs its failures.
   Commands 52 and 53 have no serial form: on a serial line they send nothing and succeed (storage
   closing sends 52 to every device). The private-area transfer (49) has none either and fails
   there, since nothing would move. */
#pragma once

#include "core/dorvat_para.h"
#include "usb/burn_usb.h"

#include <stdint.h>

/* Device command codes (byte 0 of the command area). */
enum burn_opcode {
    BURN_CMD_GET_INFO = 1,
    BURN_CMD_DISCONNECT = 15,
    BURN_CMD_POL_XFER = 17,
    BURN_CMD_POL_RUN = 18,
    BURN_CMD_POM_XFER = 33,
    BURN_CMD_POM_RUN = 34,
    BURN_CMD_PRV_XFER = 49,
    BURN_CMD_SET_BAUD = 50,
    BURN_CMD_CHECK_CODE = 51,
    BURN_CMD_CLOSE_STORAGE = 52,
    BURN_CMD_ERASE = 53,
    BURN_CMD_CONNECT = 65,
    BURN_CMD_CLEAR_FIFO = 66,
};

/* The network transport's own command codes. */
enum burn_net_opcode {
    BURN_NET_INFO = 1,
    BURN_NET_XFER = 2,
    BURN_NET_INIT = 3,
    BURN_NET_RESET = 17,
    BURN_NET_FORMAT = 33,
};

/* Mode bit of command 33 that travels in bit 0 of command byte 15 on USB. */
#define BURN_POM_MODE_UNFORMATTED 0x100

#pragma pack(push, 1)
/* Reply of command 1. */
typedef struct burn_dev_info {
    uint8_t unused0[8];
    uint8_t rop_version;   /* protocol version of the device's burn program */
    uint8_t stage;         /* 1 loader stage, 2 main stage */
    uint16_t private_len;  /* length of the private area (the byte at 10 and the one after it) */
    uint16_t fifo_size;    /* read on the serial line only */
    uint8_t unused14[18];
} burn_dev_info;
#pragma pack(pop)
static_assert(sizeof(burn_dev_info) == 32, "information reply of 32 bytes");
static_assert(offsetof(burn_dev_info, rop_version) == 8 && offsetof(burn_dev_info, stage) == 9 &&
                  offsetof(burn_dev_info, private_len) == 10 && offsetof(burn_dev_info, fifo_size) == 12,
              "information reply offsets");

/* The network device record of the network transport. */
typedef struct net_dev net_dev;

/* 1: the 32-byte information into buf (cbw: NULL, the layer builds the block). */
int cmd_get_dev_info(burn_dev *dev, burn_cbw *cbw, void *buf);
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
int pom_cmd_xfer(burn_dev *dev, void *buf, uint32_t addr_low, uint32_t addr_high, uint32_t len_low,
                 uint32_t len_high, uint8_t target, uint8_t flags, uint16_t mode, uint32_t chunk);
