/* The ".bin" file of the parameter modules: one record set, built by the module's own builder
   and written as it is. */
#include "common_internal.h"
#include "param_records.h"

#include <stdio.h>

int param_file_resolve(const char *input, const char *output, param_file_paths *paths) {
    char drive[_MAX_DRIVE], folder[_MAX_DIR], base[_MAX_FNAME], ext[_MAX_EXT];

    if (input == NULL || output == NULL || paths == NULL) return __LINE__;
    memset(paths, 0, sizeof(*paths));
    if (ProgramFilePath(input, paths->input) != 0) return __LINE__;
    if (output[0] == '\0') {
        /* Beside the input, with its name and the extension ".bin". */
        int length;
        _splitpath(paths->input, drive, folder, base, ext);
        length = snprintf(paths->output, sizeof(paths->output), "%s%s%s.bin", drive, folder, base);
        if (length < 0 || length >= (int)sizeof(paths->output)) return __LINE__;
        return 0;
    }
    if (ProgramFilePath(output, paths->output) != 0) return __LINE__;
    return 0;
}

int param_file_write(const param_file_paths *paths, param_build_fn build, param_file_report *report) {
    unsigned char buffer[PARAM_FILE_BUFFER];
    param_file_report ignored;
    FILE *file = NULL;
    int data_len = 0;
    int ret = 0;

    if (report == NULL) report = &ignored;
    memset(report, 0, sizeof(*report));
    if (paths == NULL || build == NULL) return __LINE__;
    report->build_result = build(paths->input, buffer, (int)sizeof(buffer), &data_len);
    if (report->build_result != 0) return __LINE__;
    if (data_len < 0 || data_len > (int)sizeof(buffer)) return __LINE__;
    file = fopen(paths->output, "wb");
    if (file == NULL) return __LINE__;
    if (fwrite(buffer, 1, (size_t)data_len, file) != (size_t)data_len) ret = __LINE__;
    if (fclose(file) != 0) {
        report->close_failed = 1;
        if (ret == 0) ret = __LINE__;
    }
    return ret;
}
