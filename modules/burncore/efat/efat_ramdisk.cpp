/* The engine's RAM-disk port of the tuner: the "device" is the head of the image in memory, the
   handle is the image pointer, and the sector size is the process-wide port sector size. */
#include "efat.h"

#include <module_common.h>

#include <atomic>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

std::atomic<uint32_t> g_sector_size{EFAT_MIN_SECTOR_SIZE};

const size_t kPrintMax = 256;

int ram_open(efat_handle *out, const char *name) {
    if (out == NULL || name == NULL) return -EFAT_EINVAL;
    *out = const_cast<char *>(name);
    return 0;
}

/* The tuner only touches sector 0; anything past the head would lie outside the caller's
   buffer, so such requests read and write nothing. */
bool ram_in_head(uint32_t first, uint32_t count, uint32_t sector) {
    uint64_t end = (static_cast<uint64_t>(first) + count) * sector;
    return end <= EFAT_HEAD_SIZE;
}

uint32_t ram_read(efat_handle handle, void *buffer, uint32_t first, uint32_t count) {
    uint32_t sector = g_sector_size.load();
    if (handle == NULL || buffer == NULL || !ram_in_head(first, count, sector)) return 0;
    memcpy(buffer, static_cast<const uint8_t *>(handle) + static_cast<size_t>(first) * sector,
           static_cast<size_t>(count) * sector);
    return count;
}

uint32_t ram_write(efat_handle handle, const void *buffer, uint32_t first, uint32_t count) {
    uint32_t sector = g_sector_size.load();
    if (handle == NULL || buffer == NULL || !ram_in_head(first, count, sector)) return 0;
    memcpy(static_cast<uint8_t *>(handle) + static_cast<size_t>(first) * sector, buffer,
           static_cast<size_t>(count) * sector);
    return count;
}

int ram_close(efat_handle) {
    return 0;
}

uint32_t ram_get_sector_size(efat_handle) {
    return g_sector_size.load();
}

int ram_sync(efat_handle) {
    return 0;
}

int ram_print(const char *format, ...) __attribute__((format(printf, 1, 2)));
int ram_print(const char *format, ...) {
    char text[kPrintMax];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LogPrint("%s", text);
    return n;
}

const efat_dev_table kRamDev = {
    ram_open, ram_read, ram_write, ram_close, ram_get_sector_size, NULL, NULL, ram_sync, NULL,
};

const efat_port_table kRamPort = {
    malloc, free, ram_print, ram_print, memset, memcpy,
};

}  // namespace

void efat_set_sector_size(uint32_t size) {
    g_sector_size.store(size);
}

uint32_t efat_port_sector_size(void) {
    return g_sector_size.load();
}

const efat_dev_table *efat_ramdisk_dev_table(void) {
    return &kRamDev;
}

const efat_port_table *efat_ramdisk_port_table(void) {
    return &kRamPort;
}
