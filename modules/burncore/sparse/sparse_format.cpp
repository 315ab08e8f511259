// Android sparse image headers: reading and the checks that come before any write.
#include "sparse_format.h"

#include <module_common.h>

#include <string.h>

// Reads sparse headers and decides whether an image can be written, without touching the device or
// the item itself. A caller takes the file header with sparse_header_read, passes it through
// sparse_header_check, and then walks the chunks, using sparse_window_at to place each header and
// sparse_chunk_check to test it. The walk's two positions, in the item and in the expanded image,
// belong to the caller. The chunk functions rely on a file header that has already passed its
// check.
int sparse_header_read(const void *data, uint32_t len, sparse_header *hdr) {
    if (data == NULL || hdr == NULL || len < SPARSE_HEADER_LEN) {
        LogPrint("err: %s %d len %u\n", __func__, __LINE__, (unsigned)len);
        return __LINE__;
    }
    memcpy(hdr, data, sizeof *hdr);
    return 0;
}

int sparse_is_image(const void *data, uint32_t len) {
    if (data == NULL || len < 4) return 0;
    uint32_t magic;
    // Copied rather than read through a cast pointer, since data may have any alignment.
    memcpy(&magic, data, sizeof magic);
    return magic == SPARSE_HEADER_MAGIC;
}

int sparse_header_check(const sparse_header *hdr, uint64_t room) {
    if (hdr == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    if (hdr->magic != SPARSE_HEADER_MAGIC) {
        LogPrint("err: %s %d magic 0x%08x\n", __func__, __LINE__, hdr->magic);
        return __LINE__;
    }
    // A longer file header is accepted because the chunk walk starts at file_hdr_sz. The chunk
    // header must match exactly, as it is copied into a fixed 12-byte struct.
    if (hdr->file_hdr_sz < SPARSE_HEADER_LEN || hdr->chunk_hdr_sz != SPARSE_CHUNK_HEADER_LEN) {
        LogPrint("err: %s %d file_hdr_sz %u chunk_hdr_sz %u\n", __func__, __LINE__, hdr->file_hdr_sz,
                 hdr->chunk_hdr_sz);
        return __LINE__;
    }
    if (hdr->blk_sz == 0 || hdr->blk_sz % 4 != 0) {
        LogPrint("err: %s %d blk_sz 0x%x\n", __func__, __LINE__, hdr->blk_sz);
        return __LINE__;
    }
    // The product needs 64 bits: 0x200000 blocks of 4096 bytes make 0x200000000, which would wrap
    // to 0 in 32 bits and pass any limit.
    uint64_t expanded = (uint64_t)hdr->total_blks * hdr->blk_sz;
    if (expanded > room) {
        LogPrint("err: %s %d expanded 0x%llx > room 0x%llx\n", __func__, __LINE__, (unsigned long long)expanded,
                 (unsigned long long)room);
        return __LINE__;
    }
    return 0;
}

uint64_t sparse_chunk_out_len(const sparse_header *hdr, const sparse_chunk_header *chunk) {
    return (uint64_t)chunk->chunk_sz * hdr->blk_sz;
}

int sparse_chunk_check(const sparse_header *hdr, const sparse_chunk_header *chunk, uint64_t pos, uint64_t item_len,
                       uint64_t out) {
    if (hdr == NULL || chunk == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // Tested before the subtraction below, which would wrap to a huge data size for a smaller
    // total.
    if (chunk->total_sz < hdr->chunk_hdr_sz) {
        LogPrint("err: %s %d total_sz %u below the chunk header\n", __func__, __LINE__, chunk->total_sz);
        return __LINE__;
    }
    uint64_t data = chunk->total_sz - hdr->chunk_hdr_sz;
    uint64_t out_len = sparse_chunk_out_len(hdr, chunk);
    uint64_t want;
    // With 4096-byte blocks, a raw chunk of 3 blocks needs 12288 data bytes, so its total_sz must
    // be 12300. A fill chunk's is 16 whatever its chunk_sz, and a don't-care chunk's is 12.
    switch (chunk->chunk_type) {
    case SPARSE_CHUNK_RAW: want = out_len; break;
    case SPARSE_CHUNK_FILL: want = SPARSE_CHUNK_VALUE_LEN; break;
    case SPARSE_CHUNK_DONT_CARE: want = 0; break;
    case SPARSE_CHUNK_CRC32: want = SPARSE_CHUNK_VALUE_LEN; break;
    default: LogPrint("err: %s %d chunk_type 0x%x\n", __func__, __LINE__, chunk->chunk_type); return __LINE__;
    }
    if (data != want) {
        LogPrint("err: %s %d chunk_type 0x%x data 0x%llx, its size needs 0x%llx\n", __func__, __LINE__,
                 chunk->chunk_type, (unsigned long long)data, (unsigned long long)want);
        return __LINE__;
    }
    // The first test keeps item_len - pos from wrapping in the second.
    if (pos > item_len || chunk->total_sz > item_len - pos) {
        LogPrint("err: %s %d chunk at 0x%llx of 0x%x bytes past the item end 0x%llx\n", __func__, __LINE__,
                 (unsigned long long)pos, chunk->total_sz, (unsigned long long)item_len);
        return __LINE__;
    }
    uint64_t expanded = (uint64_t)hdr->total_blks * hdr->blk_sz;
    // Same pattern for the output: with 40960 bytes expanded and out at 36864, one block of 4096
    // still fits and two are refused.
    if (out > expanded || out_len > expanded - out) {
        LogPrint("err: %s %d chunk at output 0x%llx of 0x%llx bytes past the image end 0x%llx\n", __func__, __LINE__,
                 (unsigned long long)out, (unsigned long long)out_len, (unsigned long long)expanded);
        return __LINE__;
    }
    return 0;
}

int sparse_fill_nonzero(const char *data, uint32_t length, int *out) {
    *out = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (data[i] != 0) {
            *out = 1;
            break;
        }
    }
    return 0;
}

// For pos 1000 the window starts at 512 with place 488, and 488 + 16 fits in 512 bytes. For pos
// 1010 the place is 498 and 514 bytes are needed, so the length becomes 1024, or 688 if the item
// ends at 1200.
void sparse_window_at(uint64_t pos, uint64_t item_len, sparse_window *win) {
    win->start = pos - pos % SPARSE_WINDOW_ALIGN;
    win->place = (uint32_t)(pos - win->start);
    uint64_t len = win->place + SPARSE_CHUNK_HEADER_LEN + SPARSE_CHUNK_VALUE_LEN > SPARSE_WINDOW_ALIGN
                       ? SPARSE_WINDOW_MAX
                       : SPARSE_WINDOW_ALIGN;
    // A window starting at or past the end gets length 0, which sparse_read_chunk refuses as too
    // short for a header. Testing this first also keeps the subtraction below from wrapping.
    if (win->start >= item_len)
        len = 0;
    else if (len > item_len - win->start)
        len = item_len - win->start;
    win->len = (uint32_t)len;
}
