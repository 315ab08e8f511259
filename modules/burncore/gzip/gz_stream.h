/* Gzip image reader: package items whose codec word has bit 4 set hold a gzip file (RFC 1952)
   of a partition image. The partition writers inflate such an item piece by piece, straight
   from the package into the buffer that goes to the device, through this reader: a gzip member
   parser over an in-memory input window, raw deflate through zlib and the CRC-32 and length
   check of the trailer.

   The item is never held whole: one input window of len + margin bytes, one output piece and
   the reader's own 16 KB window are in memory at a time. */
#pragma once

#include <windows.h>
#include <assert.h>
#include <stddef.h>
#include <stdint.h>
#include <zlib.h>

#include "pkgread_if.h"
#include "rotcodec_if.h"

COMPAT_BEGIN_C

/* The reader's own input window. */
#define GZ_WINDOW_SIZE 0x4000u
/* Extra input bytes the writers read beyond the wanted output length. */
#define GZ_JOB_MARGIN 4096u

#define GZ_HEADER_MIN 10
#define GZ_TRAILER_SIZE 8

/* Gzip header flags. */
#define GZ_FLAG_HCRC 0x02
#define GZ_FLAG_EXTRA 0x04
#define GZ_FLAG_NAME 0x08
#define GZ_FLAG_COMMENT 0x10
#define GZ_FLAG_RESERVED 0xE0

/* One reader per item; created by gz_stream_new and freed by gz_stream_free. */
typedef struct gz_stream {
    z_stream stream;
    /* Z_OK, Z_STREAM_END (member complete), Z_ERRNO (read error), Z_DATA_ERROR (bad header or
     trailer), or another zlib result of the last inflate. */
    int z_err;
    /* CRC-32 of everything produced so far. */
    uLong crc;
    Bytef *inbuf;
    /* The current call's source: its bytes, how many are available and how many were copied into
     the window. */
    const Bytef *src;
    uint32_t src_avail;
    uint32_t src_copied;
    /* The trailer once the deflate data ended; it may arrive with a later source. */
    uint8_t trailer[GZ_TRAILER_SIZE];
    uint32_t trailer_got;
    int trailer_pending;
} gz_stream;

/* Job of gz_buf_uncompress: zeroed by the caller, which sets margin, input total, decode after
   and key, and keeps it for the whole item. */
typedef struct gz_job {
    uint32_t margin;
    uint32_t unused;
    uint64_t in_pos;       /* bytes of the item taken by the reader so far */
    uint64_t in_total;     /* the item's stored (compressed) length */
    uint32_t decode_after; /* 0: stored bytes are decoded before inflation; 1: output after */
    uint32_t key;          /* rotcodec parameter */
    uint32_t exact_len;    /* when non-zero, the item's remaining output, wanted by its last call
                           instead of the call's len; that call also requires the member's end */
    uint32_t call_count;   /* 0 makes the next call parse the gzip header */
    uint32_t out_sum;      /* word sum of every call's len bytes as inflated, before decode after:
                           the item's bytes in the form its hash covers */
    uint8_t reserved[20];
} gz_job;

static_assert(sizeof(gz_job) == 64, "gz_job is 64 bytes");
static_assert(offsetof(gz_job, in_pos) == 8 && offsetof(gz_job, in_total) == 16 &&
                  offsetof(gz_job, decode_after) == 24 && offsetof(gz_job, key) == 28 &&
                  offsetof(gz_job, exact_len) == 32 && offsetof(gz_job, call_count) == 36 &&
                  offsetof(gz_job, out_sum) == 40,
              "gz_job layout");

/* A reader with its window, set up for raw inflation; NULL on failure. */
gz_stream *gz_stream_new(void);
/* Z_STREAM_ERROR for NULL, else inflateEnd's result after releasing everything. */
int gz_stream_free(gz_stream *gz);

/* Inflates up to out_len bytes into out from the source. *window holds on entry the number of
   source bytes available and on return the number copied into the reader (consumed or still in
   its window); the next source must start right after them. continuing is 0 on the first call
   of a member, which parses the header.
   Returns the output still missing (0: out was filled), 0 when the member had already ended,
   or -1 when the reader is in error: a bad header, a zlib error, or a trailer whose CRC or
   length does not match. */
int gz_stream_inflate(gz_stream *gz, const void *src, void *out, uint32_t out_len, uint32_t *window, int continuing);

/* The member is complete: its deflate data ended and the trailer matched. */
int gz_stream_ended(const gz_stream *gz);

/* After the last wanted byte: reads on, from what the reader still holds and then the source,
   to the end of the deflate data and through the trailer, producing nothing. *window as for
   gz_stream_inflate. Returns 0 when the member is complete with a trailer whose CRC and length
   match, 1 when the source ran out first (call again with the next bytes), or -1 when the data
   would produce more output, the trailer does not match or the reader is in error. */
int gz_stream_finish(gz_stream *gz, const void *src, uint32_t *window);

/* Produces len output bytes (or the job's exact length, at most len) of the item into out,
   reading the item from the job's input position through pkgread and decoding with rotcodec.
   The call with an exact length is the item's last: it succeeds only when the deflate data ends
   right after the wanted bytes and the trailer's CRC and length match everything produced.
   in_buf must hold len + margin bytes; len + margin should be a multiple of 16, as the
   package reader reads at such offsets. The bytes of out behind the wanted ones are zeroed, and
   the word sum of all len bytes is added to the job's out_sum before they are decoded.
   0, or the failing line. */
int gz_buf_uncompress(const pkgread_if *pkg_if, const rotcodec_if *rot_if, pkg_handle *pkg, pkg_section *item,
                      gz_stream *gz, gz_job *job, void *out, uint32_t len, void *in_buf);

COMPAT_END_C
