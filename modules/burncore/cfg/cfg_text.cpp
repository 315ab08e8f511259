// Number texts of the engine's configuration.
#include "cfg_text.h"

#include <module_common.h>

namespace {

// Turns configuration number texts into 32-bit values by two separate routes that share hex_digit,
// whose -1 marks a character that is no digit. The strict route must use up the whole text, while
// the lenient one stops at the first foreign character and keeps what it has read.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int str_2_u32(const char *text, uint32_t *out) {
    int ret = 0;
    if (text == NULL || out == NULL) {
        ret = __LINE__;
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return ret;
    }
    uint32_t value = 0;
    size_t digits = 0;
    if (text[0] == '0' && text[1] == 'x') {
        for (const char *p = text + 2; *p != '\0'; ++p, ++digits) {
            int d = hex_digit(*p);
            // Refusing the ninth digit before it is added keeps the largest value, 0xFFFFFFFF,
            // from wrapping.
            if (d < 0 || digits == 8) {
                ret = __LINE__;
                break;
            }
            value = value << 4 | (uint32_t)d;
        }
    } else {
        for (const char *p = text; *p != '\0'; ++p, ++digits) {
            if (*p < '0' || *p > '9' || digits == 8) {
                ret = __LINE__;
                break;
            }
            value = value * 10 + (uint32_t)(*p - '0');
        }
    }
    // Catches an empty text and a bare "0x", where no digit was counted.
    if (ret == 0 && digits == 0) ret = __LINE__;
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return ret;
    }
    *out = value;
    return 0;
}

int parse_int_text(const char *text, int *out) {
    if (text == NULL || out == NULL) return -1;
    uint32_t value = 0;
    int digits = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (const char *p = text + 2; hex_digit(*p) >= 0; ++p, ++digits) value = value << 4 | (uint32_t)hex_digit(*p);
    } else if (text[0] == '0') {
        // The leading 0 is itself a digit, so "0" gives 0 and "017" gives 1 * 8 + 7 = 15.
        digits = 1;
        for (const char *p = text + 1; *p >= '0' && *p <= '7'; ++p) value = value << 3 | (uint32_t)(*p - '0');
    } else {
        bool negative = text[0] == '-';
        for (const char *p = text + (negative ? 1 : 0); *p >= '0' && *p <= '9'; ++p, ++digits)
            value = value * 10 + (uint32_t)(*p - '0');
        // Unsigned negation cannot overflow: 5 becomes 0xFFFFFFFB, which is -5 as an int.
        if (negative) value = 0u - value;
    }
    if (digits == 0) return -1;
    *out = (int)value;
    return 0;
}
