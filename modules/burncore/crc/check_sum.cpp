// Word sum, CRC-32 of a buffer and the little-endian byte helper.
#include "check_sum.h"

#include <module_common.h>

#include <string.h>

#define SUM_LANES 8u

// Built byte by byte, so the result depends neither on the alignment of the pointer nor on the
// byte order of the machine.
static uint32_t le_word(const uint8_t *at) {
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

uint32_t check_sum(const void *buf, uint32_t len) {
    if (buf == NULL) {
        LogPrint("Err: %s %d", __func__, __LINE__);
        return 0;
    }
    const uint8_t *at = (const uint8_t *)buf;
    const uint32_t words = len / 4;
    // The sum wraps, so its order does not matter: eight running sums over fixed blocks let the
    // compiler add many words at once (every written piece is summed).
    uint32_t lanes[SUM_LANES] = {0};
    uint32_t i = 0;
    // With 19 words this loop covers words 0 to 15 and the last loop adds 16 to 18. The addition
    // in the condition cannot overflow, as words is below 2^30.
    for (; i + SUM_LANES <= words; i += SUM_LANES)
        for (uint32_t k = 0; k < SUM_LANES; ++k) lanes[k] += le_word(at + 4 * (size_t)(i + k));
    uint32_t sum = 0;
    for (uint32_t k = 0; k < SUM_LANES; ++k) sum += lanes[k];
    for (; i < words; ++i) sum += le_word(at + 4 * (size_t)i);
    return sum;
}

uint32_t check_sum_at(uint64_t offset, const void *buf, uint32_t len) {
    if (buf == NULL) {
        LogPrint("Err: %s %d", __func__, __LINE__);
        return 0;
    }
    const uint8_t *at = (const uint8_t *)buf;
    uint32_t sum = 0, i = 0;
    // Adds the bytes before the run's next word boundary. For offset 6 and len 7, bytes 6 and 7
    // are shifted by 16 and 24, the whole word at 8 goes to check_sum, and byte 12 is left for the
    // last loop with shift 0.
    for (; i < len && ((offset + i) & 3u) != 0; ++i) sum += (uint32_t)at[i] << (8 * ((offset + i) & 3u));
    const uint32_t words = (len - i) / 4;
    sum += check_sum(at + i, 4 * words);
    for (i += 4 * words; i < len; ++i) sum += (uint32_t)at[i] << (8 * ((offset + i) & 3u));
    return sum;
}

void sum_cursor_add(sum_cursor *cursor, uint64_t offset, const void *buf, uint32_t len) {
    if (cursor == NULL || buf == NULL || offset > cursor->end || offset + len <= cursor->end) return;
    // With end at 100 and a range of 50 bytes at 80, the first 20 are skipped, 30 are summed as
    // from offset 100 and end becomes 130. The check above keeps skip below len, so the cast loses
    // nothing.
    const uint32_t skip = (uint32_t)(cursor->end - offset);
    cursor->sum += check_sum_at(cursor->end, (const uint8_t *)buf + skip, len - skip);
    cursor->end = offset + len;
}

uint32_t le_bytes_to_u32(const uint8_t *bytes, uint8_t n) {
    if (bytes == NULL) {
        LogPrint("Err: %s %d", __func__, __LINE__);
        return 0;
    }
    uint32_t value = 0;
    // An n above 4 still reads four bytes. The bytes 0x34 0x12 with n = 2 give 0x1234.
    for (uint8_t i = 0; i < n && i < 4; ++i) value |= (uint32_t)bytes[i] << (8 * i);
    return value;
}

// The CRC through the module's handle; the handle is released on every path.
static int buf_crc(const crcsum_if *crc, const void *buf, uint32_t len, uint32_t *out, const char *caller) {
    if (crc == NULL || buf == NULL || out == NULL) {
        LogPrint("err: %s %d\n", caller, __LINE__);
        return __LINE__;
    }
    crc32_handle *handle = crc->CRC32_init();
    if (handle == NULL) {
        LogPrint("err: %s %d\n", caller, __LINE__);
        return __LINE__;
    }
    int ret = crc->CRC32_cal(handle, (const uint8_t *)buf, len);
    // A failed calculation skips this read and keeps its code in ret for the log below. The
    // release still runs, and a failure of its own is logged without changing the result.
    if (ret == 0) ret = crc->CRC32_get(handle, out);
    if (crc->CRC32_uninit(handle) != 0) LogPrint("err: %s %d ", caller, __LINE__);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", caller, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

int cal_buf_crc(const crcsum_if *crc, const void *buf, uint32_t len, uint32_t *out) {
    return buf_crc(crc, buf, len, out, __func__);
}

int check_buf_crc(const crcsum_if *crc, const void *buf, uint32_t len, uint32_t expected) {
    uint32_t value = 0;
    int ret = buf_crc(crc, buf, len, &value, __func__);
    if (ret != 0) return ret;
    if (value != expected) {
        LogPrint("err: %s %d crc 0x%08x expected 0x%08x\n", __func__, __LINE__, value, expected);
        return __LINE__;
    }
    return 0;
}
