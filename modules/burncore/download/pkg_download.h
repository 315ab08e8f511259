/* The main stage's smaller downloads: raw sectors onto the storage, parameter records and the
   package's parameter file into device memory, and the network flag in the chip's
   power-management registers. */
#pragma once

#include "dorvat_para.h"
#include "plug_cfg.h"

#include <if_center.h>

#include <stdint.h>

/* Transfer targets and modes of command 33. */
#define DOWN_TARGET_MEMORY 1
#define DOWN_MODE_MEMORY 7
#define DOWN_MODE_REGISTER 0
#define DOWN_MODE_SPI_NAND 2
#define NOR_PARAM_ITEM "nor_param_item"

/* Power-management registers: the lock-control register takes a write only with the chip's
   12-bit key in bits 20..31; its bit 9 opens the status register, whose bit 8 is the network
   flag. */
#define PMC_KEY_SHIFT 20
#define PMC_KEY_MASK 0xFFFu
#define PMC_LOCK_KEEP 0x000FFFFFu
#define PMC_LOCK_OPEN (1u << 9)
#define PMC_NET_FLAG (1u << 8)

/* Writes count x 512 bytes of buf at start x 512 on the storage, with mode 0x100 when the burn
   record of para says the storage was not formatted in this burn, and 2 in the low byte on
   SPI-NAND. para and buf are required; buf is writable memory, as every buffer the driver takes.
   0, or a line number. */
int down_data_to_dev(dorvat_thread_para *para, const plug_para_t *plug, burn_dev *dev, void *buf, uint64_t start,
                     uint64_t count, uint32_t storage_type);

/* Writes length bytes of buf (writable memory) into device memory at address in pieces of piece
   bytes; a failure is only logged. */
void down_param_to_dram(burn_dev *dev, void *buf, uint64_t address, uint32_t length, uint32_t piece);

/* Writes the package item "nor_param_item" into device memory at nor_param_offset; the outcome
   is only logged. */
void down_nor_param_bin(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev);

/* Sets the network flag: the status register's bit 8, written through the lock-control
   register opened with the plug record's key, which is closed again afterwards. Both register
   addresses must be configured, and the flag must read back set. 0, or a line number. */
int down_net_flag(dorvat_thread_para *para, const plug_para_t *plug, burn_dev *dev);
