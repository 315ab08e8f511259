/* The serial-line transport: the USB command and status blocks with the signature "TRAU",
   written and read as a byte stream, with a hand-shake before the first command, a 4-byte data
   status after data pieces, a check code over every transfer, pieces no larger than the device's
   FIFO, purges of the port and up to five tries per command.

   The caller opens and configures the port; the engine only writes, reads, polls and purges it.
   Every int result is 0 on success, otherwise the source line where the failure was found. */
#pragma once

#include "burn_blocks.h"
#include "dorvat_para.h"

#include <windows.h>

#include <stdint.h>

#define UART_CBW_SIGNATURE 0x55415254u /* "TRAU" on the wire */
#define UART_READ_MAX 1024             /* the largest single read */
#define UART_TRIES 5
#define UART_HANDSHAKE_LEN 31
#define UART_DATA_STATUS_MAGIC 0xCC
/* The longest the engine waits for the device on the line, for one read and for the hand-shake:
   a device that falls silent ends the command (after its tries) instead of the burn waiting for
   ever. */
#define UART_WAIT_MS 90000

#pragma pack(push, 1)
/* Sent by the device after a data piece and after some commands. */
typedef struct data_status {
    uint8_t maigc;  /* must be 0xCC */
    uint8_t status; /* must be 0 */
    uint8_t unused[2];
} data_status;
#pragma pack(pop)
static_assert(sizeof(data_status) == 4, "data status of 4 bytes");

/* The device's protocol version (byte 8 of the last information reply) and FIFO size (bytes
   12-13), process-wide: serial burns of several devices in one process share them. fifo_cnt is
   also set by the network burn. */
extern uint8_t uart_pro_ver;
extern uint32_t fifo_cnt;

/* Sum of the buffer's little-endian 32-bit words over its first len/4*4 bytes, plus each of the
   last len%4 bytes, modulo 2^32. */
uint32_t uart_cal_check_code(const void *buf, uint32_t len);

/* Waits (without sleeping) until len bytes wait in the input queue, then reads them; timeout_ms 0
   waits the longest, UART_WAIT_MS. More than UART_READ_MAX bytes fail at once. */
int uart_read(HANDLE port, void *buf, uint32_t len, uint32_t timeout_ms);
/* Purges the output queue and writes len bytes. */
int uart_write(HANDLE port, const void *buf, uint32_t len);

int uart_fifoclear(HANDLE port);                            /* 66, nothing awaited */
int uart_dev_connect(HANDLE port, uint8_t *connect_status); /* hand-shake (UART_WAIT_MS at most), then 65 */
int uart_get_info(HANDLE port, void *reply);                /* 1, 32-byte reply */
int uart_get_dev_info(HANDLE port, void *reply);            /* connect and information, 5 tries; sets fifo_cnt */
int uart_dis_dev(HANDLE port);                              /* 15 */
int uart_l_run(HANDLE port, uint32_t address, uint8_t arg); /* 18 */
int uart_m_run(HANDLE port, uint32_t address, uint8_t first, uint8_t second); /* 34 */
/* 17: loader-stage transfer of len bytes at address in pieces of at most piece bytes. */
int uart_pol_xfer(HANDLE port, void *buf, uint32_t address, uint32_t len, uint8_t flags, uint32_t piece);
/* 33: main-stage transfer. */
int uart_pom_xfer(HANDLE port, void *buf, uint64_t address, uint32_t len, uint8_t target, uint8_t flags, uint16_t mode,
                  uint32_t piece);
int uart_modify_baudrate(HANDLE port, uint32_t baud); /* 50 */
/* 51: the block only; uart_get_device_checkcode reads the answer. */
int uart_send_verify_cmd(HANDLE port, uint64_t start, uint32_t len_high, uint32_t len_low, uint8_t target,
                         uint8_t flags, uint8_t mode);
int uart_get_device_checkcode(HANDLE port, uint32_t *code);

/* The port behind a serial device record. */
HANDLE uart_port_of(const burn_dev *dev);
