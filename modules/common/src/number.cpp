/* Text to number. The results keep the platform's 32-bit width: the digit parsers wrap modulo
   2^32 (done in unsigned arithmetic, so an overflow is defined), and the C-library conversions
   saturate at 0xFFFFFFFF as the platform's strtoul does with its 32-bit ULONG. */
#include "common_internal.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>

static int DecDigit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* Accumulates value * base + digit over the whole text, wrapping in 32 bits; 0 as soon as a
   character is not a digit of the base. */
static UINT DigitsToUint(const char *text, UINT base, int (*digit_of)(char)) {
    UINT value = 0;

    if (text == NULL) return 0;
    for (; *text != '\0'; text++) {
        int digit = digit_of(*text);
        if (digit < 0) return 0;
        value = value * base + (UINT)digit;
    }
    return value;
}

UINT DecStrToInt(const char *text) {
    return DigitsToUint(text, 10u, DecDigit);
}

UINT HexStrToInt(const char *text) {
    return DigitsToUint(text, 16u, HexDigit);
}

/* strtoul with the platform's 32-bit result. A leading '-' negates in unsigned arithmetic as the
   C library does, so "-1" reads as 0xFFFFFFFF; a magnitude past 32 bits saturates either way. */
static ULONG TextToUL(const char *text, int base) {
    unsigned long long value;
    const char *p = text;

    if (text == NULL) return 0;
    while (isspace((unsigned char)*p)) p++;
    errno = 0;
    value = strtoull(p, NULL, base);
    if (errno == ERANGE) return 0xFFFFFFFFu;
    if (*p == '-') {
        /* Here strtoull gave 2^64 - n for a magnitude n; within 32 bits that is 2^32 - n. */
        unsigned long long magnitude = 0ull - value;
        return magnitude > 0xFFFFFFFFull ? 0xFFFFFFFFu : (ULONG)(0u - (ULONG)magnitude);
    }
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : (ULONG)value;
}

ULONG DecStrToUL(const char *text) {
    return TextToUL(text, 10);
}

ULONG HexStrToUL(const char *text) {
    return TextToUL(text, 16);
}

int IsDecStr(const char *text) {
    size_t length;

    if (text == NULL) return 0;
    length = strlen(text);
    if (length < 1 || length > 8) return 0;
    for (size_t i = 0; i < length; i++)
        if (DecDigit(text[i]) < 0) return 0;
    return 1;
}

#if defined(MODULE_COMMON_GEN_A)
int IsHexStr(const char *text) {
    size_t length;

    if (text == NULL) return 0;
    length = strlen(text);
    if (length < 1 || length > 8) return 0;
    for (size_t i = 0; i < length; i++)
        if (HexDigit(text[i]) < 0) return 0;
    return 1;
}
#else
/* This generation answers the other way round: 1 means "not a 0x-prefixed hexadecimal text". */
int IsHexStr(const char *text) {
    size_t length;

    if (text == NULL) return 1;
    length = strlen(text);
    if (length == 0 || length > 10) return 1;
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return 1;
    if (length == 2) return 1;
    for (size_t i = 2; i < length; i++)
        if (HexDigit(text[i]) < 0) return 1;
    return 0;
}
#endif
