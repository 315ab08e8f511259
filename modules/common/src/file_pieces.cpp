/* Whole-file conversion through one buffer of FILE_PIECE_SIZE bytes. */
#include "common_internal.h"
#include "file_pieces.h"

#include <stdio.h>

int ConvertFileInPieces(const char *source_path, const char *target_path, file_piece_fn transform, uint32_t parameter,
                        int direction, file_pieces_report *report) {
    int ret = 0;
    uint8_t *buffer = NULL;
    FILE *source = NULL;
    FILE *target = NULL;
    module_file_length remaining;

    if (report != NULL) memset(report, 0, sizeof(*report));
    if (source_path == NULL || target_path == NULL || transform == NULL) {
        ret = __LINE__;
        goto end;
    }
    buffer = (uint8_t *)COMMON_ALLOC(FILE_PIECE_SIZE);
    if (buffer == NULL) {
        ret = __LINE__;
        goto end;
    }
    remaining = GetFileLength(source_path);
    if (remaining == 0) {
        ret = __LINE__;
        goto end;
    }
    source = fopen(source_path, "rb");
    if (source == NULL) {
        ret = __LINE__;
        goto end;
    }
    target = fopen(target_path, "wb");
    if (target == NULL) {
        ret = __LINE__;
        goto end;
    }
    while (remaining > 0) {
        uint32_t piece = remaining < FILE_PIECE_SIZE ? (uint32_t)remaining : FILE_PIECE_SIZE;
        if (fread(buffer, 1, piece, source) != piece) {
            ret = __LINE__;
            goto end;
        }
        transform(buffer, piece, parameter, direction);
        if (fwrite(buffer, 1, piece, target) != piece) {
            ret = __LINE__;
            goto end;
        }
        remaining -= piece;
    }

end:
    if (source != NULL && fclose(source) != 0 && report != NULL) report->source_close_failed = 1;
    if (target != NULL && fclose(target) != 0) {
        if (report != NULL) report->target_close_failed = 1;
        if (ret == 0) ret = __LINE__;
    }
    if (buffer != NULL) COMMON_FREE(buffer);
    return ret;
}
