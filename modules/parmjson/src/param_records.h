/* Writing and finding parameter records; compiled into both parameter modules. */
#pragma once

#include "module_common.h"
#include "param_if.h"

/* padded_len of a record of count values: count * 4 rounded up to a multiple of 16. */
#define PARAM_PADDED_LEN(count) ((UINT16)(((count) * 4 + 15) & ~15))

/* Appends the record {name cut to 11 characters, values} at *offset of a buffer of buffer_len
   bytes whose padding is already zero, and advances *offset. 0, or a line number when count is
   out of range or the record does not fit. */
int param_append(unsigned char *buffer, int buffer_len, int *offset, const char *name, const UINT32 *values,
                 int count);

/* Finds the record called name in the set and copies it into out: the header and the values
   (16 + count * 4 bytes), with the padding too when with_padding is set. 0 also when the name is
   not there (out and *record_len untouched); a line number for a name of 12 characters or more,
   a damaged set, or a record larger than out_capacity (nothing written). */
int param_get_by_name(const char *name, const void *records, int records_len, void *out, int out_capacity,
                      int *record_len, int with_padding);
