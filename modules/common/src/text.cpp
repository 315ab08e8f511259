/* String helpers. */
#include "common_internal.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>

int StrToLower(char *text) {
    if (text == NULL) return 0;
    for (; *text != '\0'; text++) *text = (char)tolower((unsigned char)*text);
    return 0;
}

int StrToUpper(char *text) {
    if (text == NULL) return 0;
    for (; *text != '\0'; text++) *text = (char)toupper((unsigned char)*text);
    return 0;
}

int FormatToBuffer(char *dest, const char *format, ...) {
    char buffer[400];
    va_list args;
    int length;

    if (dest == NULL || format == NULL) {
        LogPrint("Err: %s %d\n", "FormatToBuffer", __LINE__);
        return __LINE__;
    }
    va_start(args, format);
    length = vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (length < 0 || (size_t)length >= sizeof(buffer)) {
        LogPrint("Err: %s %d\n", "FormatToBuffer", __LINE__);
        return __LINE__;
    }
    memcpy(dest, buffer, (size_t)length + 1);
    return 0;
}

#if !defined(MODULE_COMMON_GEN_A)
char *StrStr(const char *text, const char *pattern) {
    if (text == NULL || pattern == NULL) return NULL;
    return (char *)strstr(text, pattern);
}
#endif

int CopyText(char *dest, size_t capacity, const char *src, const char *caller) {
    size_t length;

    if (dest == NULL || capacity == 0 || src == NULL) {
        LogPrint("Err: %s %d\n", caller != NULL ? caller : "CopyText", __LINE__);
        return __LINE__;
    }
    length = strlen(src);
    if (length >= capacity) {
        dest[0] = '\0';
        LogPrint("Err: %s %d\n", caller != NULL ? caller : "CopyText", __LINE__);
        return __LINE__;
    }
    memcpy(dest, src, length + 1);
    return 0;
}
