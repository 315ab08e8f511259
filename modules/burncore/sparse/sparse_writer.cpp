// The sparse image writer: chunk walk, raw chunks through a staging buffer that keeps every
// write but the last a multiple of 512 bytes, fill chunks from one pre-filled piece.
#include "sparse_writer.h"

#include "burn_cmd.h"
#include "burn_monitor.h"
#include "burn_msg.h"
#include "check_sum.h"

#include <module_common.h>

#include <stdlib.h>
#include <string.h>

// Writes a sparse image in two passes over its chunk headers: sparse_image_check walks them all
// and refuses a bad image, then down_sparse_partition_item_to_dev walks them again and sends the
// data. Both passes keep one position in the item and one in the expanded image. Raw chunks and
// non-zero fills go through down_sparse_partition_data_to_dev to write_raw or write_fill, and both
// of these send with send_piece, which adds to the caller's sum. The job is shared by all steps,
// and its done counter carries progress from chunk to chunk.
#define SPARSE_PROGRESS_FLOOR 5
#define SPARSE_PROGRESS_TOP 98

// Takes bits 2 to 4 of the flags as the kind and turns kinds 3 and 4 into 1. Flags of 0x0C give 3
// and so mode 1, to which the unformatted bit is added when not_formatted is set.
uint16_t sparse_transfer_mode(uint32_t part_flags, int not_formatted) {
    uint16_t kind = (uint16_t)((part_flags >> 2) & 7u);
    if (kind == 3 || kind == 4) kind = 1;
    return (uint16_t)(kind | (not_formatted ? BURN_POM_MODE_UNFORMATTED : 0));
}

// For a total of 9800 the step is 100, so 5000 done gives 50. Totals below 98 would give a step of
// 0, hence the minimum of 1. The rounded-down step can push the quotient past 98 (195 of 195 gives
// 195), so the result is capped.
unsigned sparse_progress_value(uint64_t done, uint64_t total) {
    uint64_t step = total / SPARSE_PROGRESS_TOP;
    if (step == 0) step = 1;
    uint64_t value = done / step;
    return value > SPARSE_PROGRESS_TOP ? SPARSE_PROGRESS_TOP : (unsigned)value;
}

static int job_valid(const sparse_job *job, const char *caller) {
    if (job == NULL || job->dev == NULL || job->src == NULL || job->done == NULL) {
        LogPrint("err: %s %d\n", caller, __LINE__);
        return 0;
    }
    // sparse_read_chunk clears 1024 bytes of a buffer that the writer allocates with xfer_len, so
    // a smaller value would overrun it. The multiple of 512 keeps full-size writes and the reads
    // between them aligned.
    if (job->xfer_len < SPARSE_WINDOW_MAX || job->xfer_len % SPARSE_WINDOW_ALIGN != 0) {
        LogPrint("err: %s %d pom_xfer_len 0x%x\n", caller, __LINE__, job->xfer_len);
        return 0;
    }
    return 1;
}

int sparse_image_check(const sparse_job *job, const sparse_header *hdr) {
    if (!job_valid(job, __func__) || hdr == NULL) return __LINE__;
    int ret = sparse_header_check(hdr, job->room);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    uint8_t *buf = (uint8_t *)calloc(1, SPARSE_WINDOW_MAX);
    if (buf == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // The first chunk header lies at file_hdr_sz, which may be more than 28.
    uint64_t pos = hdr->file_hdr_sz, out = 0;
    int line = 0;
    for (uint32_t i = 0; i < hdr->total_chunks && line == 0; ++i) {
        sparse_window win;
        sparse_chunk_header chunk;
        uint8_t value[SPARSE_CHUNK_VALUE_LEN];
        if (sparse_read_chunk(job->src, buf, pos, &win, &chunk, value) != 0 ||
            sparse_chunk_check(hdr, &chunk, pos, job->src->length, out) != 0) {
            LogPrint("err: %s %d chunk %u of %u\n", __func__, __LINE__, i, hdr->total_chunks);
            line = __LINE__;
            break;
        }
        pos += chunk.total_sz;
        out += sparse_chunk_out_len(hdr, &chunk);
    }
    // The chunks must fill the image exactly. sparse_chunk_check already refuses an excess, so
    // this catches an image whose chunks end too early, including one with no chunks but a
    // non-zero block count.
    if (line == 0 && out != (uint64_t)hdr->total_blks * hdr->blk_sz) {
        LogPrint("err: %s %d chunks expand to 0x%llx bytes, the header to 0x%llx\n", __func__, __LINE__,
                 (unsigned long long)out, (unsigned long long)hdr->total_blks * hdr->blk_sz);
        line = __LINE__;
    }
    free(buf);
    return line;
}

int down_sparse_partition_item_to_dev(sparse_job *job, const sparse_header *hdr, uint32_t *sum) {
    if (!job_valid(job, __func__) || hdr == NULL || sum == NULL) return __LINE__;
    *sum = 0;
    // Nothing is sent until every chunk header has passed; the loop below relies on this and does
    // not check the chunks again.
    int ret = sparse_image_check(job, hdr);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    uint8_t *buf = (uint8_t *)calloc(1, job->xfer_len);
    if (buf == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    LogPrint("MAGIC:0x%08x, blk_sz:0x%08x, total_chunks:0x%08x\n", hdr->magic, hdr->blk_sz, hdr->total_chunks);
    uint64_t pos = hdr->file_hdr_sz, out = 0;
    int line = 0;
    for (uint32_t i = 0; i < hdr->total_chunks; ++i) {
        sparse_window win;
        sparse_chunk_header chunk;
        uint8_t value[SPARSE_CHUNK_VALUE_LEN];
        ret = sparse_read_chunk(job->src, buf, pos, &win, &chunk, value);
        if (ret != 0) {
            line = __LINE__;
            break;
        }
        // Don't-care and CRC chunks leave this 0, as does a fill whose four bytes are all zero.
        // Nothing is sent for them, but both positions still move on.
        int write = chunk.chunk_type == SPARSE_CHUNK_RAW;
        if (chunk.chunk_type == SPARSE_CHUNK_FILL) sparse_fill_nonzero((const char *)value, sizeof value, &write);
        if (write) {
            ret = down_sparse_partition_data_to_dev(job, hdr, &chunk, value, out, win.start, win.place, sum);
            if (ret != 0) {
                line = __LINE__;
                break;
            }
        }
        // The two positions advance by different amounts: with 4096-byte blocks, a fill chunk of
        // 10 blocks moves pos by 16 and out by 40960.
        pos += chunk.total_sz;
        out += sparse_chunk_out_len(hdr, &chunk);
    }
    free(buf);
    if (line != 0) LogPrint("err: %s %d ret %d\n", __func__, line, ret);
    return line;
}

// One write of len bytes at address; adds its word sum.
static int send_piece(const sparse_job *job, uint8_t *data, uint64_t address, uint32_t len, uint32_t *sum) {
    // The 64-bit address is passed as its low and high halves. The sum grows only after the
    // transfer has succeeded.
    int ret = pom_cmd_xfer(job->dev, data, (uint32_t)address, (uint32_t)(address >> 32), len, 0, job->target, 0,
                           job->mode, job->xfer_len);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    *sum += check_sum(data, len);
    return 0;
}

static int write_fill(const sparse_job *job, uint8_t *piece, const sparse_header *hdr, const sparse_chunk_header *chunk,
                      const void *fill_value, uint64_t address, uint32_t *sum) {
    uint64_t bytes = sparse_chunk_out_len(hdr, chunk);
    // Copies of the 4-byte value fill the piece; blk_sz is a multiple of 4, so every write is whole copies.
    uint32_t n = job->xfer_len - job->xfer_len % SPARSE_CHUNK_VALUE_LEN;
    memset(piece, 0, job->xfer_len);
    for (uint32_t at = 0; at < n; at += SPARSE_CHUNK_VALUE_LEN) memcpy(piece + at, fill_value, SPARSE_CHUNK_VALUE_LEN);
    // The piece is filled once and sent repeatedly. With an xfer_len of 4096, a fill of 10240
    // bytes goes out as 4096, 4096 and 2048.
    while (bytes != 0) {
        uint32_t len = bytes < n ? (uint32_t)bytes : n;
        if (send_piece(job, piece, address, len, sum) != 0) return __LINE__;
        bytes -= len;
        address += len;
    }
    return 0;
}

// State of one raw chunk: the reads from the window start, the carried bytes and progress.
typedef struct raw_walk {
    sparse_job *job;
    // Holds the latest read only; each raw_read overwrites it from the start.
    uint8_t *piece;
    // Item offset, a multiple of 512. Every read but the last is xfer_len long, so the following
    // reads start on such a multiple too.
    uint64_t win_start;
    uint64_t read_off; /* bytes read from the window start so far */
    unsigned last;     /* last progress value sent */
} raw_walk;

static int raw_read(raw_walk *w, uint32_t len) {
    int ret = sparse_source_read(w->job->src, w->win_start + w->read_off, w->piece, len);
    if (ret != 0) {
        LogPrint("err: buflen 0x %x  chunk_sector %d\n", (unsigned)len, (int)w->win_start);
        return __LINE__;
    }
    // Stamped after each read, so a long chunk keeps renewing it; a failed stamp ends the write. A
    // job without para skips both this and the progress messages.
    if (w->job->para != NULL && watchdog_stamp(w->job->para) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    w->read_off += len;
    *w->job->done += len;
    if (w->job->para != NULL) {
        unsigned value = sparse_progress_value(*w->job->done, w->job->total);
        // Sent only when the value rises, so progress within a chunk neither repeats nor goes
        // back.
        if (value > w->last) {
            send_progress_msg(w->job->para, value);
            w->last = value;
        }
    }
    return 0;
}

// Reads start at the window, not at the data, so the first piece holds place + 12 bytes that must
// not be sent. This leaves the data off the 512 grid, and the staging buffer carries the odd bytes
// over to the next write. With xfer 1024, place 28 and 4096 data bytes, the first read yields 984
// bytes: 512 are sent and 472 carried. Three writes of 1024 follow, and the last 40 bytes read
// complete a write of 512.
static int write_raw(sparse_job *job, uint8_t *piece, uint8_t *staging, const sparse_header *hdr,
                     const sparse_chunk_header *chunk, uint64_t address, uint64_t win_start, uint32_t place,
                     uint32_t *sum) {
    raw_walk w = {job, piece, win_start, 0, 0};
    if (job->para != NULL) {
        unsigned entry = sparse_progress_value(*job->done, job->total);
        // Starts from the progress already reached by earlier chunks, but at least 5, so values up
        // to 5 are never sent from here.
        w.last = entry > SPARSE_PROGRESS_FLOOR ? entry : SPARSE_PROGRESS_FLOOR;
    }
    const uint32_t xfer = job->xfer_len;
    const uint32_t data_at = place + hdr->chunk_hdr_sz;
    // Counted from the window start, like read_off, and in 64 bits so that a total_sz near the
    // 32-bit limit does not wrap.
    const uint64_t end = (uint64_t)place + chunk->total_sz;
    const uint32_t data_len = chunk->total_sz - hdr->chunk_hdr_sz;
    if (data_len == 0) return 0;
    // The chunk ends within the first read, so it goes out as one write of its exact length.
    if (end <= xfer) {
        if (raw_read(&w, (uint32_t)end) != 0) return __LINE__;
        memcpy(staging, piece + data_at, data_len);
        return send_piece(job, staging, address, data_len, sum);
    }
    if (raw_read(&w, xfer) != 0) return __LINE__;
    // Cannot wrap: place is below 512 and the header is 12 bytes, so data_at is at most 523, while
    // xfer is at least 1024.
    uint32_t first = xfer - data_at;
    memcpy(staging, piece + data_at, first);
    uint32_t carried = first % SPARSE_WINDOW_ALIGN;
    uint32_t whole = first - carried;
    // The first read may hold fewer than 512 data bytes: with xfer 1024 and place 511 it holds
    // 501. All of them are then carried and nothing is sent yet.
    if (whole != 0) {
        if (send_piece(job, staging, address, whole, sum) != 0) return __LINE__;
        address += whole;
        memmove(staging, staging + whole, carried);
    }
    // The strict comparison leaves between 1 and xfer bytes for the final read, even when the
    // chunk ends on a read boundary.
    while (w.read_off + xfer < end) {
        if (raw_read(&w, xfer) != 0) return __LINE__;
        memcpy(staging + carried, piece, xfer);
        if (send_piece(job, staging, address, xfer, sum) != 0) return __LINE__;
        address += xfer;
        // The carried count stays the same, since each round adds and sends exactly xfer bytes.
        memmove(staging, staging + xfer, carried);
    }
    uint32_t last = (uint32_t)(end - w.read_off);
    if (raw_read(&w, last) != 0) return __LINE__;
    memcpy(staging + carried, piece, last);
    uint32_t rest = carried + last;
    if (rest != 0 && send_piece(job, staging, address, rest, sum) != 0) return __LINE__;
    return 0;
}

int down_sparse_partition_data_to_dev(sparse_job *job, const sparse_header *hdr, const sparse_chunk_header *chunk,
                                      const void *fill_value, uint64_t out, uint64_t win_start, uint32_t place,
                                      uint32_t *sum) {
    if (!job_valid(job, __func__) || hdr == NULL || chunk == NULL || sum == NULL) return __LINE__;
    if (chunk->chunk_type != SPARSE_CHUNK_RAW && (chunk->chunk_type != SPARSE_CHUNK_FILL || fill_value == NULL)) {
        LogPrint("err: %s %d chunk_type 0x%x\n", __func__, __LINE__, chunk->chunk_type);
        return __LINE__;
    }
    // write_raw depends on both limits: a larger place could put the data beyond the first read,
    // and a total below the header size would wrap its data length.
    if (place >= SPARSE_WINDOW_ALIGN || chunk->total_sz < hdr->chunk_hdr_sz) {
        LogPrint("err: %s %d place %u total_sz %u\n", __func__, __LINE__, place, chunk->total_sz);
        return __LINE__;
    }
    // out is relative to the image, so the partition's start is added to get the device address.
    uint64_t address = job->start + out;
    uint8_t *piece = (uint8_t *)calloc(1, job->xfer_len);
    // The extra 512 bytes make room for up to 511 carried bytes in front of a full read.
    uint8_t *staging = (uint8_t *)calloc(1, (size_t)job->xfer_len + SPARSE_WINDOW_ALIGN);
    int ret;
    if (piece == NULL || staging == NULL)
        ret = __LINE__;
    else if (chunk->chunk_type == SPARSE_CHUNK_FILL)
        ret = write_fill(job, piece, hdr, chunk, fill_value, address, sum);
    else
        ret = write_raw(job, piece, staging, hdr, chunk, address, win_start, place, sum);
    // Reached on every path, also when just one allocation succeeded, as free accepts NULL.
    free(piece);
    free(staging);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}
