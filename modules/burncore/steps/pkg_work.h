/* What every main-stage flow does the same way around its own steps: the working copy's item
   files in the work folder, the package opened through pkgread, the device record the stage runs
   on (the caller's, or the block's own bytes as a USB record) opened and closed, the words of the
   run-flag record, and the milliseconds since a start.

   Every int result is 0 on success, otherwise the source line where the failure was found,
   logged with the function's name. None of them sends a message: the flows choose the code. */
#pragma once

#include "burn_monitor.h"
#include "dorvat_para.h"
#include "imbr_record.h"
#include "param_cfg.h"

#include <pkgread_if.h>
#include <rotcodec_if.h>
#include <strpool_if.h>

#include <windows.h>

#include <stdint.h>

/* The partition-table module every stage loads (its own header's names clash with the engine's
   table record, so the identifier is spelled here). */
#define IMBRGEN_GUID "D0CD4590-9D5D-40e0-BA2C-C7D040F30201"

/* Work-folder files of the flows beside the package items they take out. */
#define IMBR_ITEM_FILE "imbr_item"           /* the partition table of the scanned storage */
#define SPI_NAND_PARAM_FILE "spi_nand_param" /* the device's SPI-NAND parameter block */
#define SPNDDRV_ITEM "spnddrv"               /* the package's extern SPI-NAND driver */

/* The package and device of one flow. The flow fills caller, copy and the three modules; the
   functions below fill the rest. */
typedef struct pkg_work {
    dorvat_thread_para *caller; /* the tool's block: its device record is read and written back */
    dorvat_thread_para *copy;   /* the flow's working copy: WorkDir, PKGPath, usbName */
    const strpool_if *strpool;
    const pkgread_if *pkgread;
    const rotcodec_if *rotcodec;
    pkg_handle *handle; /* the opened package, NULL when none */
    burn_dev own;       /* the block's own record when the caller gave none */
    burn_dev *dev;      /* the record the flow works on */
    int opened;         /* 1 while dev is a USB device opened here */
} pkg_work;

/* The flow's working copy of the caller's block, from __MemAlloc (the flow frees it): the same
   bytes with the private-area and burn-record handles cleared, so the copy owns neither. */
int pkg_work_copy_block(pkg_work *w);

/* The data items a flow keeps on its working copy. */
typedef struct flow_items {
    cfg_para_t *cfg;
    pom_run_flag *run;
    burn_imbr_record *table;
    void *tick; /* the watchdog's items, only when asked for */
    void *exit_flag;
} flow_items;

/* A new data-item list attached to copy, holding the configuration, the run flag and the
   partition table, and with watchdog != 0 also the watchdog's tick and exit flag. A list that
   could not be attached is freed; one attached stays with the copy (data_item_detach). */
int flow_items_attach(dorvat_thread_para *copy, int watchdog, flow_items *items);

/* Detaches the copy's data-item list and frees it: 0, also when none is attached; else the line. */
int flow_items_release(dorvat_thread_para *copy);

/* Opens the copy's PKGPath with strpool and pkgread; a NULL handle is a failure. */
int pkg_work_open(pkg_work *w);
/* Closes the package when one is open (0 when none is). */
int pkg_work_close(pkg_work *w);

/* The device record: the caller's registered record, or the block's own bytes with the USB flag
   set. A USB record is opened on the copy's usbName and must yield a device; the block's own
   record is written back to the caller's block with its handle. A serial record stays as it is. */
int pkg_work_dev_open(pkg_work *w);
/* Closes a device opened by pkg_work_dev_open (0 when none is open) and writes the block's own
   record back to the caller's block. */
int pkg_work_dev_close(pkg_work *w);

/* path = "<WorkDir>/<name>"; name must be a plain file name (no separator, no ".."). */
int pkg_work_path(const pkg_work *w, const char *name, char path[MAX_PATH]);
/* 1 when the package holds the item name, else 0. */
int pkg_work_has_item(const pkg_work *w, const char *name);
/* Takes the item name out of the package, decoded, into its work-folder file path; a failure
   leaves no file behind. */
int pkg_work_extract(const pkg_work *w, const char *name, char path[MAX_PATH]);

/* Takes the package's extern SPI-NAND driver into its work-folder file when the package has one:
   1 when it is there, 0 when the package has none (both logged), -1 when the package has one that
   could not be taken out whole (a damaged item is never taken for an absent one). */
int pkg_work_take_extern_driver(const pkg_work *w);

/* The little-endian 32-bit word at byte offset of a run-flag record (offset + 4 <= 32). */
uint32_t run_word(const pom_run_flag *run, int offset);

/* 0 when the plug record's piece size suits the main-stage writers and checks (their work
   buffers are one piece long and hold windows of 1024 bytes and whole sectors): at least 1024,
   whole 512-byte sectors, at most ITEM_PIECE_MAX; else a line number, logged. */
int pkg_work_xfer_len_check(uint32_t pom_xfer_len);

/* Milliseconds since the GetTickCount64 value since: at least 1, at most 0xFFFFFFFF, so speeds
   can be divided by it. */
uint32_t flow_elapsed_ms(uint64_t since);
