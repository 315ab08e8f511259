/* The device protocol's vocabulary, shared by the USB, serial-line and network transports and
   the command layer: the 31-byte command block and the 13-byte status block in the mass-storage
   layout (each transport sets its own signature), the command codes, the information reply of
   command 1, and the process-wide tag counter of the command blocks. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#define BURN_CBW_LEN 31
#define BURN_CSW_LEN 13
#define BURN_CB_LEN 16
#define BURN_CBW_DIR_IN 0x80 /* data phase from the device to the PC */

#pragma pack(push, 1)

/* The command block. */
typedef struct burn_cbw {
    uint32_t signature;      /* 0 on USB */
    uint32_t tag;            /* next_cbw_tag(), zero-extended; 0 where a command draws none */
    uint32_t data_len;       /* bytes of the data phase, or an operand of a command without one */
    uint8_t flags;           /* BURN_CBW_DIR_IN or 0 */
    uint8_t lun;             /* 0 */
    uint8_t cb_len;          /* 16, or 0 for commands 51, 52 and 53 */
    uint8_t cb[BURN_CB_LEN]; /* byte 0: the command code; 1..15 its operands, little-endian */
} burn_cbw;

/* The status block. */
typedef struct burn_csw {
    uint32_t dCSWSignature; /* must be 0 */
    uint32_t unused;
    uint32_t check_code; /* the device's check code where a command asks for one */
    uint8_t bCSWStatus;  /* 0 success, 1 command not supported, other: failure */
} burn_csw;

#pragma pack(pop)

static_assert(sizeof(burn_cbw) == BURN_CBW_LEN, "command block of 31 bytes");
static_assert(offsetof(burn_cbw, data_len) == 8 && offsetof(burn_cbw, flags) == 12 &&
                  offsetof(burn_cbw, cb_len) == 14 && offsetof(burn_cbw, cb) == 15,
              "command block offsets");
static_assert(sizeof(burn_csw) == BURN_CSW_LEN, "status block of 13 bytes");
static_assert(offsetof(burn_csw, check_code) == 8 && offsetof(burn_csw, bCSWStatus) == 12, "status block offsets");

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
    uint8_t rop_version;  /* protocol version of the device's burn program */
    uint8_t stage;        /* 1 loader stage, 2 main stage */
    uint16_t private_len; /* length of the private area (the byte at 10 and the one after it) */
    uint16_t fifo_size;   /* read on the serial line only */
    uint8_t unused14[18];
} burn_dev_info;
#pragma pack(pop)
static_assert(sizeof(burn_dev_info) == 32, "information reply of 32 bytes");
static_assert(offsetof(burn_dev_info, rop_version) == 8 && offsetof(burn_dev_info, stage) == 9 &&
                  offsetof(burn_dev_info, private_len) == 10 && offsetof(burn_dev_info, fifo_size) == 12,
              "information reply offsets");

/* The process-wide u16 tag: returns it, then adds 1 (65535 is followed by 0). */
uint16_t next_cbw_tag(void);
