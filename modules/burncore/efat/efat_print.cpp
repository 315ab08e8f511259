/* print_buf: hex dump of a buffer through the tuner's debug print, for bench work on images. */
#include "efat.h"

#include <module_common.h>

#include <stdio.h>
#include <string.h>

int print_buf(const void *buffer, uint32_t length) {
    const uint8_t *p = static_cast<const uint8_t *>(buffer);
    if (p == NULL) {
        LogPrint("[FAT_ERR][%s][%i]: buf is null", __func__, __LINE__);
        return 0;
    }
    uint32_t lines = length / 16;
    uint32_t rest = length % 16;
    LogPrint("data(%i:%i:%i):", static_cast<int>(length), static_cast<int>(lines), static_cast<int>(rest));
    // 16 bytes at three characters each take 48, and the newline and the zero byte make it 50.
    char text[16 * 3 + 2];
    // The pass with i equal to lines prints the rest: 20 bytes give passes of 16 and 4, while 32
    // bytes give two full passes and a third that logs only a newline.
    for (uint32_t i = 0; i <= lines; i++) {
        uint32_t count = i < lines ? 16 : rest;
        size_t n = 0;
        for (uint32_t j = 0; j < count; j++) n += snprintf(text + n, sizeof(text) - n, "%02X ", p[16 * i + j]);
        text[n] = '\n';
        text[n + 1] = '\0';
        LogPrint("%s", text);
    }
    return 0;
}
