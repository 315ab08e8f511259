/* Whole-file conversion in pieces, shared by the item codecs: the file is read through one
   fixed buffer and every piece is transformed in place before it is written. */
#pragma once

#include "module_common.h"

#include <stdint.h>

COMPAT_BEGIN_C

/* Bytes of one piece: even, so word-wise transforms give the same bytes as one pass over the
   whole file. */
#define FILE_PIECE_SIZE 4096

/* Transforms one piece in place; parameter and direction as the caller gave them. */
typedef void (*file_piece_fn)(void *buffer, uint32_t length, uint32_t parameter, int direction);

/* What the caller may want to log beside the result. */
typedef struct file_pieces_report {
    int source_close_failed;
    int target_close_failed;
} file_pieces_report;

/* Writes the transformed copy of source_path to target_path (created or truncated). 0, or the
   line of the failing step: no buffer, an empty, missing or unreadable source, the source or
   the target not opened, a short read or write, the target not closed. What was acquired is
   released; a target opened before a later failure stays as a shorter file. report may be
   NULL. */
int ConvertFileInPieces(const char *source_path, const char *target_path, file_piece_fn transform, uint32_t parameter,
                        int direction, file_pieces_report *report);

COMPAT_END_C
