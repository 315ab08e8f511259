/* Port layer of the tuner: memory and print services through the registered port table. */
#include "efat.h"

#include <stdarg.h>
#include <stdio.h>

namespace {

/* The print slots take at most 255 characters. */
const size_t kPrintMax = 256;

}  // namespace

// NULL stands for a missing slot as well as for a failed allocation. The memory must go back
// through efat_free, so that it reaches the free of the same table.
void *efat_malloc(size_t size) {
    const efat_port_table *port = efat_registered_port();
    if (port == NULL || port->malloc == NULL) return NULL;
    return port->malloc(size);
}

void efat_free(void *pointer) {
    const efat_port_table *port = efat_registered_port();
    if (port == NULL || port->free == NULL || pointer == NULL) return;
    port->free(pointer);
}

// Without the slot the memory stays untouched and the result is NULL. efat_tune2fs checks the
// slots with tables_complete beforehand, which is why adjust_boot_sector can ignore the result.
void *efat_memset(void *pointer, int value, size_t length) {
    const efat_port_table *port = efat_registered_port();
    if (port == NULL || port->memset == NULL || pointer == NULL) return NULL;
    return port->memset(pointer, value, length);
}

void *efat_memcpy(void *dest, const void *src, size_t length) {
    const efat_port_table *port = efat_registered_port();
    if (port == NULL || port->memcpy == NULL || dest == NULL || src == NULL) return NULL;
    return port->memcpy(dest, src, length);
}

int efat_err_print(const char *format, ...) {
    const efat_port_table *port = efat_registered_port();
    if (port == NULL || port->err_print == NULL || format == NULL) return -EFAT_EINVAL;
    char text[kPrintMax];
    va_list args;
    va_start(args, format);
    // A longer message is cut to 255 characters and still ends in a zero byte.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The text is already expanded, so it goes out as an argument of "%s"; as a format, a percent
    // sign in it would be read as a conversion again.
    return port->err_print("%s", text);
}

int efat_dbg_print(const char *format, ...) {
    const efat_port_table *port = efat_registered_port();
    if (port == NULL || port->dbg_print == NULL || format == NULL) return -EFAT_EINVAL;
    char text[kPrintMax];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return port->dbg_print("%s", text);
}
