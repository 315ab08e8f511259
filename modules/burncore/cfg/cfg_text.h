/* Number texts of the engine's configuration. */
#pragma once

#include <stdint.h>

/* "0x" and 1 to 8 hexadecimal digits, or 1 to 8 decimal digits. 0, or a line number. */
int str_2_u32(const char *text, uint32_t *out);
/* "0x"/"0X" and hexadecimal digits, "0" and octal digits, or an optional "-" and decimal digits,
   each read up to the first other character. 0, or -1 when no digit follows the prefix or sign. */
int parse_int_text(const char *text, int *out);
