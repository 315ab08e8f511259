/* The network transport: the device runs a TFTP client and asks the PC for every exchange; the
   PC answers as the server (RFC 1350 packets, the option acknowledgement of RFC 2347 with the
   "timeout" and "blksize" options). On top of these transfers run the 31-byte command and 13-byte
   status blocks of USB with the signature "NETB" and the network's own command codes.

   Every int result is 0 on success, otherwise the source line where the failure was found. */
#pragma once

#include "burn_blocks.h"
#include "dorvat_para.h"

#include <stdint.h>

#define NET_CBW_SIGNATURE 0x4254454Eu /* "NETB" on the wire */
#define NET_INFO_MAGIC 0x50415241u    /* "ARAP" on the wire */
#define NET_INFO_LEN 36
#define NET_BLOCK_DATA 1468 /* data bytes of a full DATA packet */
#define NET_BLOCK_LEN (NET_BLOCK_DATA + 4)
#define NET_PORT_DEV_TO_PC 11523 /* the PC's data port when the device sends */
#define NET_PORT_PC_TO_DEV 11524 /* the PC's data port when the PC sends */
#define NET_WAIT_MS 600          /* the longest wait for one packet of a transfer */
#define NET_TRIES 5              /* attempts per packet */
#define NET_CMD_TRIES 25         /* tries of a command exchange */
#define NET_XFER_BUDGET 40       /* tries of a whole data transfer, all pieces together */
/* The first request of a transfer is awaited this long at most, so that a device that never asks
   cannot hold the burn thread for ever. */
#define NET_REQUEST_WAIT_MS 30000

/* Handle kind of a network device record in compat's handle table ("NETD"). */
#define BURN_KIND_NET_DEV 0x4E455444u

#pragma pack(push, 1)
/* The network device record, given by the caller of the network burn: the PC's own IPv4 address
   as dotted text and the PC's request port. Nothing else of it is read. */
typedef struct net_dev {
    uint8_t unused[260];
    char pc_ip[1040];
    uint16_t req_port; /* host order */
    uint8_t unused2[2];
} net_dev;

/* The device's information record. */
typedef struct net_dev_info {
    uint32_t magic; /* NET_INFO_MAGIC */
    uint32_t unused;
    uint32_t storage_type;
    uint32_t storage_cap; /* in 512-byte sectors */
    uint32_t spnd_id[2];  /* first and second id of an SPI-NAND chip */
    uint32_t sector_size; /* bytes */
    uint32_t fifo_cnt;    /* piece size of data transfers */
    uint32_t spnd_ver;    /* SPI-NAND parameter version; 0: none on the device */
} net_dev_info;
#pragma pack(pop)
static_assert(offsetof(net_dev, pc_ip) == 260 && offsetof(net_dev, req_port) == 1300, "network record offsets");
static_assert(sizeof(net_dev_info) == NET_INFO_LEN, "information record of 36 bytes");

/* DATA packets sent and sends that failed, process-wide; the network burn resets them. */
extern uint32_t total_cnt;
extern uint32_t er_cnt;

/* The transfer check code (as on the serial line). */
uint32_t net_cal_check_code(const void *buf, uint32_t len);

/* The opcode of a received request packet of n bytes, or -1 when it is too short. */
int tftp_request_opcode(const uint8_t *packet, int n);
/* Copies the data of a DATA packet of n bytes to dst, cut to space bytes; returns the bytes taken
   (a packet of 4 bytes or fewer carries none). */
uint32_t tftp_take_data(const uint8_t *packet, int n, uint8_t *dst, uint32_t space);

/* One TFTP transfer from the PC to the device. */
int tftp_dev_write(net_dev *dev, const void *src, uint32_t len);
/* One TFTP transfer from the device to the PC of at most len bytes (the rest is dropped). */
int tftp_dev_read(net_dev *dev, void *dst, uint32_t len);

int net_get_dev_info(net_dev *dev, net_dev_info *info);  /* 1 */
int net_disk_init(net_dev *dev, uint8_t storage_type);   /* 3 */
int net_format_disk(net_dev *dev, uint8_t storage_type); /* 33 */
int net_reset(net_dev *dev);                             /* 17 */
/* 2: the length in pieces of at most fifo_cnt bytes, forty tries for the whole call. */
int net_xfer(net_dev *dev, void *buf, uint64_t address, uint32_t len, uint8_t target, uint8_t flags, uint16_t mode);
/* Reads a status block: signature 0 and status 0, and when compare is set check_code == expected. */
int net_xfer_status(net_dev *dev, uint32_t expected, int compare);

/* The network record behind a device record's handle, or NULL. */
net_dev *net_dev_of(const burn_dev *dev);
