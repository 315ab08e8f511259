// Check words of boot-stage blocks: the 32-bit wrapping sum of the block's words, taken while the
// check word holds a fixed seed.
#include "spnd_chip.h"

#include <module_common.h>

#include <string.h>

// Computes and verifies block checksums in place. The seed overwrites the check word before the
// words are added, so the old check value never affects the sum. The get functions then store the
// sum over the seed, while check_data only compares it with the value it saved. Bytes after the
// last whole word are not summed.
static uint32_t seeded_sum(uint8_t *buf, uint32_t len, uint32_t check_index) {
    uint32_t seed = SPND_CHECK_SEED;
    memcpy(buf + 4 * check_index, &seed, 4);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < len / 4; ++i) {
        uint32_t w;
        memcpy(&w, buf + 4 * (size_t)i, 4);
        sum += w;
    }
    return sum;
}

int get_check_data_for_spnd(void *param_buf, uint32_t len) {
    if (param_buf == NULL) {
        LogPrint("Err: param_buf is NULL\n");
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, __LINE__);
        return __LINE__;
    }
    if (len < 12) {  // the block must hold its check word
        LogPrint("err: %s %d len %u\n", __func__, __LINE__, len);
        return __LINE__;
    }
    // Word 2 is bytes 8 to 11, hence the minimum of 12. A 12-byte block starting with words 1 and
    // 2 gives 0x12345678 + 3 = 0x1234567B.
    uint32_t sum = seeded_sum((uint8_t *)param_buf, len, 2);
    memcpy((uint8_t *)param_buf + 8, &sum, 4);
    return 0;
}

int get_check_data(void *pboot_file, uint32_t len) {
    if (pboot_file == NULL) {
        LogPrint("Err: pboot_file is NULL\n");
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, __LINE__);
        return __LINE__;
    }
    if (len < 16) {
        LogPrint("err: %s %d len %u\n", __func__, __LINE__, len);
        return __LINE__;
    }
    uint32_t sum = seeded_sum((uint8_t *)pboot_file, len, 3);
    memcpy((uint8_t *)pboot_file + 12, &sum, 4);
    return 0;
}

int check_data(void *pboot_file, uint32_t len) {
    if (pboot_file == NULL) {
        LogPrint("Err: pboot_file is NULL\n");
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, __LINE__);
        return __LINE__;
    }
    if (len < 16) {
        LogPrint("err: %s %d len %u\n", __func__, __LINE__, len);
        return __LINE__;
    }
    uint32_t stored;
    // The stored word must be saved first, because seeded_sum overwrites it. Checking the same
    // buffer again would take the seed for the stored value.
    memcpy(&stored, (uint8_t *)pboot_file + 12, 4);
    uint32_t sum = seeded_sum((uint8_t *)pboot_file, len, 3);
    if (stored == sum) return 0;
    LogPrint("file_check_code=%08X\n", stored);
    LogPrint("cal_check_code =%08X\n", sum);
    LogPrint("Error\n");
    LogPrint("err: %s %d ret %d\n", __func__, __LINE__, __LINE__);
    return __LINE__;
}
