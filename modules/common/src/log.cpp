/* The debug log of the burning side: every text goes to the debugger output and nowhere else. */
#include "common_internal.h"

#include <stdarg.h>
#include <stdio.h>

void LogPrint(const char *format, ...) {
    char message[MODULE_LOG_MESSAGE];
    va_list args;

    if (format == NULL) return;
    va_start(args, format);
    /* A longer message is cut at the buffer's end. */
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    OutputDebugStringA(message);
}

/* One levelled text: "<LEVEL>:<file>[<line>]\nFUNC:<func>:<message>\n". */
static void LogLevel(const char *level, const char *func, const char *file, int line, const char *format,
                     va_list args) {
    char message[MODULE_LOG_MESSAGE];
    char text[MODULE_LOG_LEVEL_LINE];

    message[0] = '\0';
    if (format != NULL) vsnprintf(message, sizeof(message), format, args);
    snprintf(text, sizeof(text), "%s:%s[%d]\nFUNC:%s:%s\n", level, file != NULL ? file : "(null)", line,
             func != NULL ? func : "(null)", message);
    OutputDebugStringA(text);
}

void LogDebug(const char *func, const char *file, int line, const char *format, ...) {
    va_list args;
    va_start(args, format);
    LogLevel("DEBUG", func, file, line, format, args);
    va_end(args);
}

void LogWarn(const char *func, const char *file, int line, const char *format, ...) {
    va_list args;
    va_start(args, format);
    LogLevel("WARN", func, file, line, format, args);
    va_end(args);
}

void LogError(const char *func, const char *file, int line, const char *format, ...) {
    va_list args;
    va_start(args, format);
    LogLevel("ERROR", func, file, line, format, args);
    va_end(args);
}
