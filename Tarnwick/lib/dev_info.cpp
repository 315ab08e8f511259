/* Device information through the bound engine: the 64-byte private area, the stage and the id
   byte of a burn-mode device. */
#include "tool_support.h"

#include <module_common.h>

#include <string.h>

// The private-area reads and writes below pass through here, so the argument checks sit in one
// place. The engine is called just for a buffer of exactly the area's length and one of the two
// known directions; a length of 63 is refused before any transfer. A failure returns the number of
// its source line, which is nonzero, and the engine's own code goes to the log.
int DataXfer(const burncore_if *engine, void *transfer, const char *path, int direction, void *buffer, int length) {
    int ret;

    if (engine == NULL || engine->DorvatDataXfer == NULL) {
        LogPrint("Err:%s %d", "DataXfer", __LINE__);
        return __LINE__;
    }
    if (path == NULL || buffer == NULL) {
        LogPrint("Err:%s %d", "DataXfer", __LINE__);
        return __LINE__;
    }
    if (length != PRIVATE_AREA_LEN) {
        LogPrint("Err:%s %d", "DataXfer", __LINE__);
        return __LINE__;
    }
    if (direction != XFER_DIR_IN && direction != XFER_DIR_OUT) {
        LogPrint("Err:%s %d", "DataXfer", __LINE__);
        return __LINE__;
    }
    ret = engine->DorvatDataXfer((int *)transfer, path, (unsigned char)direction, buffer, length);
    if (ret != 0) {
        LogPrint("Err: %s %d ret=%d", "DataXfer", __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

int ReadPrivate(const burncore_if *engine, void *transfer, const char *path, void *buffer, int length) {
    return DataXfer(engine, transfer, path, XFER_DIR_IN, buffer, length);
}

int WritePrivate(const burncore_if *engine, void *transfer, const char *path, void *buffer, int length) {
    return DataXfer(engine, transfer, path, XFER_DIR_OUT, buffer, length);
}

// Unlike DataXfer, this hands a failing engine code straight back to the caller. The engine fills
// both outputs before the stage is checked, so a nonzero result can come with an unknown value in
// *stage: use the outputs after a 0 and not otherwise.
int GetDevInfo(const burncore_if *engine, void *transfer, const char *path, int *stage, int *value) {
    int ret;

    if (engine == NULL || engine->DorvatGetDevInfo == NULL) {
        LogPrint("Err: %s %d burncore_if is NULL\n", "GetDevInfo", __LINE__);
        return __LINE__;
    }
    if (path == NULL || stage == NULL || value == NULL) {
        LogPrint("Err:%s %d", "GetDevInfo", __LINE__);
        return __LINE__;
    }
    ret = engine->DorvatGetDevInfo(transfer, path, stage, value);
    if (ret != 0) {
        LogPrint("Err: %s %d ret=%d\n", "GetDevInfo", __LINE__, ret);
        return ret;
    }
    if (*stage != STAGE_POL && *stage != STAGE_POM) {
        LogPrint("Err: %s %d\n", "GetDevInfo", __LINE__);
        return __LINE__;
    }
    return 0;
}

// Takes both outputs of GetDevInfo and drops the second. *stage is cleared first, so a failure
// before the engine call leaves 0 there and not the caller's old value.
int GetUsbMode(const burncore_if *engine, void *transfer, const char *path, int *stage) {
    int value = 0;
    int ret;

    if (stage == NULL) {
        LogPrint("Err: %s %d\n", "GetUsbMode", __LINE__);
        return __LINE__;
    }
    *stage = 0;
    ret = GetDevInfo(engine, transfer, path, stage, &value);
    if (ret != 0) LogPrint("Err: %s %d ret=%d", "GetUsbMode", __LINE__, ret);
    return ret;
}

// The counterpart of GetUsbMode: it keeps the value and drops the stage, yet still fails when the
// stage is not one of the two known ones.
int GetPrvLen(const burncore_if *engine, void *transfer, const char *path, int *value) {
    int stage = 0;
    int ret;

    if (value == NULL) {
        LogPrint("Err: %s %d\n", "GetPrvLen", __LINE__);
        return __LINE__;
    }
    *value = 0;
    ret = GetDevInfo(engine, transfer, path, &stage, value);
    if (ret != 0) LogPrint("Err: %s %d ret=%d", "GetPrvLen", __LINE__, ret);
    return ret;
}

// Reads the whole area, because DataXfer accepts no shorter length, and hands out byte 0. After a
// failure *id is 0, which a device can also hold, so the return value has to tell the two apart.
int GetUsbID(const burncore_if *engine, void *transfer, const char *path, unsigned char *id) {
    unsigned char area[PRIVATE_AREA_LEN];
    int ret;

    if (id == NULL) {
        LogPrint("Err: %s %d\n", "GetUsbID", __LINE__);
        return __LINE__;
    }
    *id = 0;
    memset(area, 0, sizeof area);
    ret = ReadPrivate(engine, transfer, path, area, PRIVATE_AREA_LEN);
    if (ret != 0) {
        LogPrint("Err: %s %d ret=%d", "GetUsbID", __LINE__, ret);
        return ret;
    }
    *id = area[0];
    return 0;
}

// A write covers the whole area, so the area is read first and byte 0 alone is replaced; writing
// from the zeroed buffer would wipe bytes 1 to 63. When the read fails nothing is written.
int SetUsbID(const burncore_if *engine, void *transfer, const char *path, unsigned char id) {
    unsigned char area[PRIVATE_AREA_LEN];
    int ret;

    memset(area, 0, sizeof area);
    ret = ReadPrivate(engine, transfer, path, area, PRIVATE_AREA_LEN);
    if (ret != 0) {
        LogPrint("Err: %s %d ret=%d", "SetUsbID", __LINE__, ret);
        return ret;
    }
    area[0] = id;
    ret = WritePrivate(engine, transfer, path, area, PRIVATE_AREA_LEN);
    if (ret != 0) {
        LogPrint("Err: %s %d ret=%d", "SetUsbID", __LINE__, ret);
        return ret;
    }
    return 0;
}
