/* CRC-32 over data added piece by piece, with a table built for each handle. */
#include "crcsum_if.h"
#include "crc32_fold.h"

#include <module_common.h>

#include <assert.h>

#include <string.h>

#define CRC32_POLYNOMIAL 0xEDB88320u

struct crc32_handle {
    uint32_t crc;
    uint32_t work;
    uint32_t table[256];
};

#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(struct crc32_handle) == 1032, "register, work word and 256 entries");
#endif

static crc32_handle *CRC32_init(void) {
    crc32_handle *handle = (crc32_handle *)__MemAlloc(sizeof(*handle), "CRC32_init", __LINE__);
    uint32_t i;

    if (handle == NULL) {
        LogPrint("Err: %s %d", "CRC32_init", __LINE__);
        return NULL;
    }
    handle->crc = 0xFFFFFFFFu;
    for (i = 0; i < 256; i++) {
        int bit;
        handle->work = i;
        for (bit = 0; bit < 8; bit++)
            handle->work = (handle->work & 1u) ? (handle->work >> 1) ^ CRC32_POLYNOMIAL : handle->work >> 1;
        handle->table[i] = handle->work;
    }
    return handle;
}

static int CRC32_cal(crc32_handle *handle, const uint8_t *data, uint32_t length) {
    if (handle == NULL) {
        LogPrint("Err: %s %d", "CRC32_cal", __LINE__);
        return __LINE__;
    }
    if (data == NULL && length != 0) {
        LogPrint("Err: %s %d", "CRC32_cal", __LINE__);
        return __LINE__;
    }
    handle->crc = crc32_fold_update(handle->crc, data, length, handle->table);
    return 0;
}

static int CRC32_get(crc32_handle *handle, uint32_t *out) {
    if (handle == NULL) {
        LogPrint("Err: %s %d", "CRC32_get", __LINE__);
        return __LINE__;
    }
    if (out == NULL) {
        LogPrint("Err: %s %d", "CRC32_get", __LINE__);
        return __LINE__;
    }
    *out = handle->crc ^ 0xFFFFFFFFu;
    return 0;
}

static int CRC32_uninit(crc32_handle *handle) {
    if (handle == NULL) {
        LogPrint("Err: %s %d", "CRC32_uninit", __LINE__);
        return __LINE__;
    }
    __MemFree(handle, "CRC32_uninit", __LINE__);
    return 0;
}

MODULE_INTERFACE_TABLE(
    CRCSUM_GUID, crcsum_if,
    {.CRC32_init = CRC32_init, .CRC32_cal = CRC32_cal, .CRC32_get = CRC32_get, .CRC32_uninit = CRC32_uninit})

MODULE_GEN_A_EXPORTS("crcsum", CRCSUM_GUID)
