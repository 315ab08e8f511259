/* The burn parameter block that travels between the burning tool and the engine, and the
   engine's device record. The block keeps its 32-bit layout on every build: pointer and handle
   fields hold 32-bit values from compat's process-wide handle table (0 = none), and the window
   field holds the window handle's own 32-bit value. */
#pragma once

#include <windows.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* The engine's version, logged at the start of every stage. */
#define DORVAT_VERSION "2.1.8"

#define DORVAT_MSG_LEN 512
#define DORVAT_PATH_LEN 260
#define USB_NAME_LEN 512
#define GUID_LEN 36
#define DORVAT_PARA_SIZE 2652
#define DORVAT_PARA_ROWS 16

/* Handle kinds of the engine's objects in compat's handle table. */
#define BURN_KIND_DEV 0x44455652u /* a caller's burn_dev record ("DEVR") */

/* Transport flag of a device record: non-zero USB, 0 serial line. */
#define BURN_DEV_USB 1
#define BURN_DEV_SERIAL 0

#pragma pack(push, 1)

/* The engine's device record: the handle of the USB device, serial port or network record, and
   the transport flag. */
typedef struct burn_dev {
    uint32_t handle;
    uint16_t flag;
    uint16_t zero;
} burn_dev;

/* One module row that the tool copies into the block: identifier and its interface table. */
typedef struct dorvat_para_row {
    char guid[GUID_LEN];
    int32_t zero;
    uint32_t ops; /* handle of the module's interface table */
} dorvat_para_row;

typedef struct dorvat_para_rows {
    int32_t capacity; /* 24 */
    int32_t count;
    dorvat_para_row row[DORVAT_PARA_ROWS];
} dorvat_para_rows;

typedef struct dorvat_thread_para {
    uint32_t hWnd;                /* window that receives every burn_status_message */
    int32_t MsgType;              /* burn_msg_type of the message being sent */
    int32_t Step;                 /* progress in percent, the last value sent */
    char MsgInfo[DORVAT_MSG_LEN]; /* text of the message, NUL-terminated */
    int32_t zero1;
    char WorkDir[DORVAT_PATH_LEN]; /* folder the engine extracts package items into */
    char PKGPath[DORVAT_PATH_LEN]; /* the package the stage reads */
    uint8_t mode;                  /* main-stage dispatch; 5 is the product mode */
    uint8_t pad1[3];
    uint32_t dev;               /* handle of a caller's burn_dev, or 0: then bytes 1052..1059 are the record */
    uint32_t usbID;             /* device slot; its low half is the in-block record's flag */
    char usbName[USB_NAME_LEN]; /* device interface path */
    char usbGUID[GUID_LEN];
    int32_t zero2;
    int32_t usbNum;
    dorvat_para_rows rows;
    uint8_t data[64];
    uint32_t rop_prv;       /* handle of the stage's data item list */
    uint32_t update_record; /* handle of the update-mode record */
    uint32_t burn_record;   /* handle of the main-stage burn record */
    uint8_t linuxusb[64];
    uint8_t reserved[184];
} dorvat_thread_para;

#pragma pack(pop)

#define DORVAT_LAYOUT(type, field, offset) \
    static_assert(offsetof(type, field) == (offset), #type "." #field " keeps its 32-bit offset")

static_assert(sizeof(burn_dev) == 8, "device record: handle, flag, zero");
DORVAT_LAYOUT(burn_dev, handle, 0);
DORVAT_LAYOUT(burn_dev, flag, 4);
DORVAT_LAYOUT(burn_dev, zero, 6);
static_assert(sizeof(dorvat_para_row) == 44, "module row of 36 + 4 + 4 bytes");
static_assert(sizeof(dorvat_para_rows) == 712, "capacity, count and 16 rows");
static_assert(sizeof(dorvat_thread_para) == DORVAT_PARA_SIZE, "parameter block of 2652 bytes");
DORVAT_LAYOUT(dorvat_thread_para, hWnd, 0);
DORVAT_LAYOUT(dorvat_thread_para, MsgType, 4);
DORVAT_LAYOUT(dorvat_thread_para, Step, 8);
DORVAT_LAYOUT(dorvat_thread_para, MsgInfo, 12);
DORVAT_LAYOUT(dorvat_thread_para, zero1, 524);
DORVAT_LAYOUT(dorvat_thread_para, WorkDir, 528);
DORVAT_LAYOUT(dorvat_thread_para, PKGPath, 788);
DORVAT_LAYOUT(dorvat_thread_para, mode, 1048);
DORVAT_LAYOUT(dorvat_thread_para, pad1, 1049);
DORVAT_LAYOUT(dorvat_thread_para, dev, 1052);
DORVAT_LAYOUT(dorvat_thread_para, usbID, 1056);
DORVAT_LAYOUT(dorvat_thread_para, usbName, 1060);
DORVAT_LAYOUT(dorvat_thread_para, usbGUID, 1572);
DORVAT_LAYOUT(dorvat_thread_para, zero2, 1608);
DORVAT_LAYOUT(dorvat_thread_para, usbNum, 1612);
DORVAT_LAYOUT(dorvat_thread_para, rows, 1616);
DORVAT_LAYOUT(dorvat_thread_para, data, 2328);
DORVAT_LAYOUT(dorvat_thread_para, rop_prv, 2392);
DORVAT_LAYOUT(dorvat_thread_para, update_record, 2396);
DORVAT_LAYOUT(dorvat_thread_para, burn_record, 2400);
DORVAT_LAYOUT(dorvat_thread_para, linuxusb, 2404);
DORVAT_LAYOUT(dorvat_thread_para, reserved, 2468);

/* The window handle as the block holds it, and back. */
static inline uint32_t dorvat_window_value(HWND window) {
    return (uint32_t)(uintptr_t)window;
}
static inline HWND dorvat_window(const dorvat_thread_para *para) {
    return (HWND)(uintptr_t)para->hWnd;
}

/* The in-block device record: bytes 1052..1059 of the block. */
static inline burn_dev dorvat_block_dev(const dorvat_thread_para *para) {
    burn_dev dev;
    memcpy(&dev, &para->dev, sizeof dev);
    return dev;
}
static inline void dorvat_set_block_dev(dorvat_thread_para *para, const burn_dev *dev) {
    memcpy(&para->dev, dev, sizeof *dev);
}
