/* Parameter records: a 16-byte header {name of 12 bytes, padded_len u16, count u16} followed
   by count u32 values and zero bytes up to padded_len = (count * 4 + 15) & ~15, records back to
   back. Written and looked up alike by both parameter modules (from INI and from JSON files). */
#pragma once

#include <windows.h>

#define PARAM_NAME_FIELD 12    /* at most 11 characters, NUL-padded */
#define PARAM_MAX_VALUES 128   /* values in one record */
#define PARAM_FILE_BUFFER 8192 /* record bytes ParamParserToFile handles */

/* padded_len of a record of count values: count * 4 rounded up to a multiple of 16. */
#define PARAM_PADDED_LEN(count) ((UINT16)(((count)*4 + 15) & ~15))

COMPAT_BEGIN_C

/* Header of one parameter record. Little-endian, stored in files: the same on every width. */
#pragma pack(push, 1)
typedef struct param_record {
    char name[PARAM_NAME_FIELD];
    UINT16 padded_len;
    UINT16 count;
} param_record;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(param_record) == 16, "record header of 16 bytes");
#else
_Static_assert(sizeof(param_record) == 16, "record header of 16 bytes");
#endif

/* Appends the record {name cut to 11 characters, values} at *offset of a buffer of buffer_len
   bytes whose padding is already zero, and advances *offset. 0, or a line number when count is
   out of range or the record does not fit. */
int param_append(unsigned char *buffer, int buffer_len, int *offset, const char *name, const UINT32 *values, int count);

/* Finds the record called name in the set and copies it into out: the header and the values
   (16 + count * 4 bytes), with the padding too when with_padding is set. 0 also when the name is
   not there (out and *record_len untouched); a line number for a name of 12 characters or more,
   a damaged set, or a record larger than out_capacity (nothing written). */
int param_get_by_name(const char *name, const void *records, int records_len, void *out, int out_capacity,
                      int *record_len, int with_padding);

/* ---- the ".bin" file of ParamParserToFile ---- */

/* A module's ParamParserToBuffer: the record set of one input file into buffer. */
typedef int (*param_build_fn)(const char *input, void *buffer, int buffer_len, int *data_len);

typedef struct param_file_paths {
    char input[MAX_PATH];
    char output[MAX_PATH];
} param_file_paths;

/* Resolves ParamParserToFile's names against the running program's folder (a name whose second
   character is ':' is a full path): the input, and the output, which for an empty name is the
   input's own folder and base name with the extension ".bin". 0 or a line number. */
int param_file_resolve(const char *input, const char *output, param_file_paths *paths);

/* What the module may want to report beside the result of param_file_write. */
typedef struct param_file_report {
    int build_result; /* the builder's result when it failed, else 0 */
    int close_failed; /* the written file could not be closed */
} param_file_report;

/* Builds the record set of paths->input through build into a buffer of PARAM_FILE_BUFFER bytes
   and writes it to paths->output; nothing is written when the build fails. 0, or the line of
   the failing step. */
int param_file_write(const param_file_paths *paths, param_build_fn build, param_file_report *report);

COMPAT_END_C
