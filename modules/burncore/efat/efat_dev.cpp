/* Registration of the tuner's two callback tables and the device layer over them. */
#include "efat.h"

#include <atomic>

namespace {

/* The first registration holds for the process; both stages' burn threads may reach the tuner,
   so the slots are claimed atomically. */
std::atomic<const efat_dev_table *> g_dev{nullptr};
// Written only by the call that won g_dev, so both pointers come from the same registration.
std::atomic<const efat_port_table *> g_port{nullptr};

}  // namespace

// The tables are kept by pointer and not copied, so both must live as long as the process, as the
// constant RAM-disk tables do. 0 means that this call placed its pair, 1 that an earlier pair
// stays in force; efat_tune2fs goes on in either case.
int efat_register(const efat_dev_table *dev, const efat_port_table *port) {
    // Both pointers are checked before the claim. Once g_dev is taken nothing here resets it, so a
    // missing port table has to be refused first.
    if (dev == NULL || port == NULL) return -EFAT_EINVAL;
    // The exchange needs a variable for the expected value and overwrites it with the current
    // pointer when it fails.
    const efat_dev_table *no_dev = nullptr;
    if (!g_dev.compare_exchange_strong(no_dev, dev)) return 1;
    g_port.store(port);
    return 0;
}

const efat_dev_table *efat_registered_dev(void) {
    return g_dev.load();
}

const efat_port_table *efat_registered_port(void) {
    /* A port is only usable together with its device table. */
    return g_dev.load() != nullptr ? g_port.load() : nullptr;
}

int efat_dev_open(efat_handle *out, const char *name) {
    const efat_dev_table *dev = efat_registered_dev();
    if (dev == NULL || dev->open == NULL) return -EFAT_EINVAL;
    return dev->open(out, name);
}

// first, count and the result are in sectors. 0 stands for a missing table or slot as well as for
// a request the device refused, so adjust_boot_sector takes any result but 1 as an I/O error.
uint32_t efat_dev_read(efat_handle handle, void *buffer, uint32_t first, uint32_t count) {
    const efat_dev_table *dev = efat_registered_dev();
    if (dev == NULL || dev->read == NULL) return 0;
    return dev->read(handle, buffer, first, count);
}

uint32_t efat_dev_write(efat_handle handle, const void *buffer, uint32_t first, uint32_t count) {
    const efat_dev_table *dev = efat_registered_dev();
    if (dev == NULL || dev->write == NULL) return 0;
    return dev->write(handle, buffer, first, count);
}

int efat_dev_close(efat_handle handle) {
    const efat_dev_table *dev = efat_registered_dev();
    if (dev == NULL || dev->close == NULL) return -EFAT_EINVAL;
    return dev->close(handle);
}

uint32_t efat_dev_get_sector_size(efat_handle handle) {
    const efat_dev_table *dev = efat_registered_dev();
    if (dev == NULL || dev->get_sector_size == NULL) return 0;
    return dev->get_sector_size(handle);
}

// tables_complete does not demand this slot and the RAM-disk table leaves it NULL, so with that
// table the result is 0.
uint32_t efat_dev_get_sector_count(efat_handle handle) {
    const efat_dev_table *dev = efat_registered_dev();
    if (dev == NULL || dev->get_sector_count == NULL) return 0;
    return dev->get_sector_count(handle);
}

int efat_dev_ioctl(efat_handle handle, uint32_t code, void *arg) {
    const efat_dev_table *dev = efat_registered_dev();
    if (dev == NULL || dev->ioctl == NULL) return -EFAT_EINVAL;
    return dev->ioctl(handle, code, arg);
}

int efat_dev_sync(efat_handle handle) {
    const efat_dev_table *dev = efat_registered_dev();
    if (dev == NULL || dev->sync == NULL) return -EFAT_EINVAL;
    return dev->sync(handle);
}

int efat_dev_idle(void) {
    const efat_dev_table *dev = efat_registered_dev();
    if (dev == NULL || dev->idle == NULL) return -EFAT_EINVAL;
    return dev->idle();
}
