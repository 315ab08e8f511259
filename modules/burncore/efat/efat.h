/* The FAT image tuner ("efat"): rewrites the boot sector of a FAT12/16 image built with 512-byte
   sectors so that the file system declares the storage's larger sector size. Bytes per sector
   grows by a whole factor and every sector count shrinks by it, so no byte of the image moves;
   only the boot sector changes.

   The tuner reaches its "device" through a table of device callbacks and its memory and print
   services through a table of port callbacks. The engine registers its RAM-disk port, in which
   the device is the 4096-byte head of the image in memory.

   Results are 0 or a negative error number (EFAT_EINVAL, EFAT_EIO, EFAT_ENOMEM); the writers
   treat a failure as a warning and write the head as it is. */
#pragma once

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

COMPAT_BEGIN_C

#define EFAT_EIO 5
#define EFAT_ENOMEM 12
#define EFAT_EINVAL 22

/* The head of an image that the writers hand to the tuner; the RAM-disk device reads and writes
   sector 0 of at most this size. */
#define EFAT_HEAD_SIZE 4096
#define EFAT_MIN_SECTOR_SIZE 512
#define EFAT_MAX_SECTOR_SIZE 4096

/* Boot sector fields (BIOS parameter block offsets, little-endian). */
#define EFAT_BPB_BYTES_PER_SECTOR 11
#define EFAT_BPB_SECTORS_PER_CLUSTER 13
#define EFAT_BPB_RESERVED_SECTORS 14
#define EFAT_BPB_NUM_FATS 16
#define EFAT_BPB_ROOT_ENTRIES 17
#define EFAT_BPB_TOTAL_SECTORS_16 19
#define EFAT_BPB_FAT_SIZE_16 22
#define EFAT_BPB_TOTAL_SECTORS_32 32

typedef void *efat_handle;

/* Device callbacks, nine slots in this order. Slots 5, 6 and 8 are left empty by the RAM disk. */
typedef struct efat_dev_table {
    int (*open)(efat_handle *out, const char *name);
    uint32_t (*read)(efat_handle handle, void *buffer, uint32_t first, uint32_t count);
    uint32_t (*write)(efat_handle handle, const void *buffer, uint32_t first, uint32_t count);
    int (*close)(efat_handle handle);
    uint32_t (*get_sector_size)(efat_handle handle);
    uint32_t (*get_sector_count)(efat_handle handle);
    int (*ioctl)(efat_handle handle, uint32_t code, void *arg);
    int (*sync)(efat_handle handle);
    int (*idle)(void);
} efat_dev_table;

/* Port callbacks, six slots in this order. */
typedef struct efat_port_table {
    void *(*malloc)(size_t size);
    void (*free)(void *pointer);
    int (*err_print)(const char *format, ...) __attribute__((format(printf, 1, 2)));
    int (*dbg_print)(const char *format, ...) __attribute__((format(printf, 1, 2)));
    void *(*memset)(void *pointer, int value, size_t length);
    void *(*memcpy)(void *dest, const void *src, size_t length);
} efat_port_table;

/* ---- the tuner ---- */
/* Sets the sector size to which the next image is tuned (process-wide, 512 at start). */
void efat_set_sector_size(uint32_t size);
/* Tunes the boot sector of the image head (at least EFAT_HEAD_SIZE bytes) to the sector size;
   registers the RAM-disk port on its first call. 0, or -EFAT_EINVAL, -EFAT_EIO, -EFAT_ENOMEM. */
int efat_tune2fs(void *image);

/* ---- registration ---- */
/* Registers the two tables; the first registration holds for the life of the process and a
   later one is ignored (returns 1). 0 when these tables became the registered ones. */
int efat_register(const efat_dev_table *dev, const efat_port_table *port);
const efat_dev_table *efat_registered_dev(void);
const efat_port_table *efat_registered_port(void);

/* ---- the RAM-disk port ---- */
const efat_dev_table *efat_ramdisk_dev_table(void);
const efat_port_table *efat_ramdisk_port_table(void);
/* The port sector size that the RAM disk reports. */
uint32_t efat_port_sector_size(void);

/* ---- device layer: each forwards to its slot of the registered table ---- */
int efat_dev_open(efat_handle *out, const char *name);
uint32_t efat_dev_read(efat_handle handle, void *buffer, uint32_t first, uint32_t count);
uint32_t efat_dev_write(efat_handle handle, const void *buffer, uint32_t first, uint32_t count);
int efat_dev_close(efat_handle handle);
uint32_t efat_dev_get_sector_size(efat_handle handle);
uint32_t efat_dev_get_sector_count(efat_handle handle);
int efat_dev_ioctl(efat_handle handle, uint32_t code, void *arg);
int efat_dev_sync(efat_handle handle);
int efat_dev_idle(void);

/* ---- port layer ---- */
void *efat_malloc(size_t size);
void efat_free(void *pointer);
void *efat_memset(void *pointer, int value, size_t length);
void *efat_memcpy(void *dest, const void *src, size_t length);
/* Both print through the port's slots; at most 255 characters reach the engine's log. */
int efat_err_print(const char *format, ...) __attribute__((format(printf, 1, 2)));
int efat_dbg_print(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Hex dump of a buffer through the log; 0. */
int print_buf(const void *buffer, uint32_t length);

COMPAT_END_C
