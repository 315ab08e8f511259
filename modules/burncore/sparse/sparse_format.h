/* The Android sparse image format as partition items carry it: a file header, then chunks of a
   12-byte header and their data. All fields little-endian. The checks here refuse images that
   the writers could not place safely: they run over every chunk header before anything of the
   image reaches the device. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#define SPARSE_HEADER_MAGIC 0xED26FF3Au
#define SPARSE_CHUNK_RAW 0xCAC1u
#define SPARSE_CHUNK_FILL 0xCAC2u
#define SPARSE_CHUNK_DONT_CARE 0xCAC3u
#define SPARSE_CHUNK_CRC32 0xCAC4u

#define SPARSE_HEADER_LEN 28
#define SPARSE_CHUNK_HEADER_LEN 12
/* A fill chunk's value and a CRC chunk's CRC follow the chunk header. */
#define SPARSE_CHUNK_VALUE_LEN 4
/* Chunk headers are read in windows that start at a multiple of this. */
#define SPARSE_WINDOW_ALIGN 512
/* Room in a window buffer for a header that crosses the first 512 bytes of its window. */
#define SPARSE_WINDOW_MAX 1024

#pragma pack(push, 1)
typedef struct sparse_header {
    uint32_t magic;
    uint16_t major_version;
    uint16_t minor_version;
    uint16_t file_hdr_sz; /* item offset of the first chunk header */
    uint16_t chunk_hdr_sz;
    uint32_t blk_sz;     /* bytes of one block of the expanded image */
    uint32_t total_blks; /* blocks of the expanded image */
    uint32_t total_chunks;
    uint32_t image_checksum;
} sparse_header;

typedef struct sparse_chunk_header {
    uint16_t chunk_type;
    uint16_t reserved1;
    uint32_t chunk_sz; /* blocks of the expanded image */
    uint32_t total_sz; /* bytes of the chunk in the item, header included */
} sparse_chunk_header;
#pragma pack(pop)

static_assert(sizeof(sparse_header) == SPARSE_HEADER_LEN, "sparse file header of 28 bytes");
static_assert(offsetof(sparse_header, file_hdr_sz) == 8 && offsetof(sparse_header, chunk_hdr_sz) == 10 &&
                  offsetof(sparse_header, blk_sz) == 12 && offsetof(sparse_header, total_blks) == 16 &&
                  offsetof(sparse_header, total_chunks) == 20 && offsetof(sparse_header, image_checksum) == 24,
              "sparse file header offsets");
static_assert(sizeof(sparse_chunk_header) == SPARSE_CHUNK_HEADER_LEN, "sparse chunk header of 12 bytes");
static_assert(offsetof(sparse_chunk_header, chunk_sz) == 4 && offsetof(sparse_chunk_header, total_sz) == 8,
              "sparse chunk header offsets");

/* The file header, taken from the first bytes of an item (len of them); 0 or a line number when
   they are too few. */
int sparse_header_read(const void *data, uint32_t len, sparse_header *hdr);
/* 1 when data (len bytes) begins with the sparse magic. */
int sparse_is_image(const void *data, uint32_t len);

/* The file header's own fields: the magic, a file header of at least 28 bytes, a chunk header of
   exactly 12 bytes (a window holds only it and a fill value), a block size that is a non-zero
   multiple of 4, and an expanded image (total_blks x blk_sz) of at most room bytes. 0 or a line. */
int sparse_header_check(const sparse_header *hdr, uint64_t room);

/* One chunk whose header lies at item offset pos and whose data begin at output offset out:
   a known type; a total size of at least the chunk header; data of the size its type takes (raw:
   chunk_sz x blk_sz bytes, fill and CRC: 4 bytes, don't care: none); the chunk inside the item
   (item_len bytes) and its expanded data inside the image. 0 or a line. */
int sparse_chunk_check(const sparse_header *hdr, const sparse_chunk_header *chunk, uint64_t pos, uint64_t item_len,
                       uint64_t out);

/* Bytes of the expanded image a chunk covers. */
uint64_t sparse_chunk_out_len(const sparse_header *hdr, const sparse_chunk_header *chunk);

/* *out = 1 as soon as one of the length bytes is not 0, else 0; always 0. */
int sparse_fill_nonzero(const char *data, uint32_t length, int *out);

/* The window that holds the chunk header at item offset pos: its start (pos rounded down to
   512), the header's place in it, and the bytes to read (512, or 1024 when the header and the 4
   bytes after it reach past 512; never past the item's end). */
typedef struct sparse_window {
    uint64_t start;
    uint32_t place;
    uint32_t len;
} sparse_window;
void sparse_window_at(uint64_t pos, uint64_t item_len, sparse_window *win);
