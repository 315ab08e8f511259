// Sparse partitions checked chunk by chunk: the package side sums the raw chunks' data encoded
// again; the device side asks for the check code of, or reads back, every chunk that was written.
#include "verify_range.h"

#include "burn_cmd.h"
#include "burn_monitor.h"
#include "check_sum.h"

#include <module_common.h>

#include <stdlib.h>
#include <string.h>

// Calls visit for every chunk after checking it; stops at the first failure.
typedef int (*chunk_visit)(void *ctx, const sparse_chunk_header *chunk, const uint8_t value[SPARSE_CHUNK_VALUE_LEN],
                           const sparse_window *win, uint64_t out);

// Two offsets move in step: pos is where the chunk header sits in the image, out is where the
// chunk's data lands in the expanded partition. A visit's nonzero result is returned unchanged, so
// VERIFY_MISMATCH or the device's 1 reaches the caller as it is. An image with no chunks returns 0
// and leaves the sum untouched.
static int walk_chunks(const verify_job *job, const sparse_source *src, const sparse_header *hdr, chunk_visit visit,
                       void *ctx) {
    if (sparse_header_check(hdr, UINT64_MAX) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // This buffer serves only to read chunk headers and is not handed to visit, so a visit that
    // needs a chunk's data has to read it again from the source.
    uint8_t *buf = (uint8_t *)calloc(1, job->xfer_len);
    if (buf == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    uint64_t pos = hdr->file_hdr_sz, out = 0;
    int ret = 0;
    for (uint32_t i = 0; i < hdr->total_chunks; ++i) {
        sparse_window win;
        sparse_chunk_header chunk;
        uint8_t value[SPARSE_CHUNK_VALUE_LEN];
        // The check runs before visit and before pos and out move, so a chunk whose sizes do not
        // fit the image is never summed or stepped over.
        if (sparse_read_chunk(src, buf, pos, &win, &chunk, value) != 0 ||
            sparse_chunk_check(hdr, &chunk, pos, src->length, out) != 0) {
            LogPrint("err: %s %d chunk %u\n", __func__, __LINE__, i);
            ret = __LINE__;
            break;
        }
        ret = visit(ctx, &chunk, value, &win, out);
        if (ret != 0) break;
        // Both offsets advance for every chunk type, including those a visit ignores. With
        // 4096-byte blocks, a raw chunk of 2 blocks and a skipped one of 3 put the next chunk at
        // out 20480.
        pos += chunk.total_sz;
        out += sparse_chunk_out_len(hdr, &chunk);
    }
    free(buf);
    return ret;
}

// ---- package side ----

typedef struct pkg_side {
    const verify_job *job;
    const sparse_source *src;
    const sparse_header *hdr;
    uint32_t codec;
    uint32_t *sum;
    uint8_t *piece;
    uint8_t *copy;
} pkg_side;

// The raw chunk at place in the window at win_start, read in pieces from the window start, the
// data part of each piece encoded and summed.
static int pkg_raw_chunk(pkg_side *side, uint64_t win_start, uint32_t place, uint32_t total_sz) {
    // With xfer 1024, place 100, a 12-byte chunk header and 4096 data bytes, end is 4208. The
    // first piece yields 1024 - 112 = 912 data bytes, three full pieces yield 3072 and the last
    // yields 112, together 4096.
    const uint32_t xfer = side->job->xfer_len;
    // The sum is taken in 64 bits because place + total_sz could wrap in 32 and end the loop
    // early.
    const uint64_t end = (uint64_t)place + total_sz;
    uint64_t read_off = 0;
    uint32_t data_from = place + side->hdr->chunk_hdr_sz;
    while (read_off < end) {
        uint64_t left = end - read_off;
        uint32_t len = left > xfer ? xfer : (uint32_t)left;
        memset(side->piece, 0, xfer);
        if (sparse_source_read(side->src, win_start + read_off, side->piece, len) != 0) {
            LogPrint("err: buflen 0x %x  chunk_sector %d\n", (unsigned)len, (int)win_start);
            return __LINE__;
        }
        // data_from skips whatever precedes the chunk's data in the first piece: the bytes before
        // place and the chunk header.
        if (data_from < len) {
            uint32_t data_len = len - data_from;
            memcpy(side->copy, side->piece + data_from, data_len);
            // Encoding changes the buffer in place, so it works on the copy, where the data starts
            // at the first byte. Only the low four bits of codec are the parameter; the gzip bits
            // 0x10 and 0x200 are masked off, so 0x213 gives 3.
            if (side->job->rotcodec->encode_buffer(side->copy, data_len, side->codec & 0xF) != 0) {
                LogPrint("err: %s %d\n", __func__, __LINE__);
                return __LINE__;
            }
            *side->sum += check_sum(side->copy, data_len);
        }
        // Later pieces hold nothing but data, so they count from their first byte.
        data_from = 0;
        read_off += len;
    }
    return 0;
}

// A non-zero fill chunk counts as its expanded data, encoded: the read-back of its range sums the
// same words, so an image with fill chunks passes on a device without check codes.
static int pkg_fill_chunk(pkg_side *side, const sparse_chunk_header *chunk, const uint8_t *value) {
    uint8_t word[SPARSE_CHUNK_VALUE_LEN];
    memcpy(word, value, sizeof word);
    // One encoded value stands for the whole range, which avoids building the expanded data. This
    // relies on the codec turning equal words into equal results wherever they stand.
    if (side->job->rotcodec->encode_buffer(word, sizeof word, side->codec & 0xF) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // With a 4-byte value, a fill of 8192 bytes counts as 2048 words. The product is cut to 32
    // bits, which matches adding the words one by one with wrap-around.
    uint64_t words = sparse_chunk_out_len(side->hdr, chunk) / SPARSE_CHUNK_VALUE_LEN;
    *side->sum += (uint32_t)(words * check_sum(word, sizeof word));
    return 0;
}

static int pkg_visit(void *ctx, const sparse_chunk_header *chunk, const uint8_t *value, const sparse_window *win,
                     uint64_t) {
    pkg_side *side = (pkg_side *)ctx;
    if (chunk->chunk_type == SPARSE_CHUNK_FILL) return pkg_fill_chunk(side, chunk, value);
    if (chunk->chunk_type != SPARSE_CHUNK_RAW) return 0;
    return pkg_raw_chunk(side, win->start, win->place, chunk->total_sz);
}

// The result is added to *sum, so the caller sets it to 0 first. After a failure *sum may hold the
// part counted so far and must not be used.
int cal_sparse_partition_checksum(const verify_job *job, const sparse_source *src, const sparse_header *hdr,
                                  uint32_t codec, uint32_t *sum) {
    if (job == NULL || job->rotcodec == NULL || src == NULL || hdr == NULL || sum == NULL ||
        job->xfer_len < SPARSE_WINDOW_MAX || job->xfer_len % SPARSE_WINDOW_ALIGN != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    pkg_side side = {job,
                     src,
                     hdr,
                     codec,
                     sum,
                     (uint8_t *)calloc(1, job->xfer_len),
                     (uint8_t *)calloc(1, (size_t)job->xfer_len + SPARSE_WINDOW_ALIGN)};
    // If either buffer is missing the walk is not started. Both are freed on every path, as free
    // accepts NULL.
    int ret = side.piece == NULL || side.copy == NULL ? __LINE__ : walk_chunks(job, src, hdr, pkg_visit, &side);
    free(side.piece);
    free(side.copy);
    if (ret != 0) LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
    return ret;
}

// ---- device side ----

typedef struct dev_side {
    const verify_job *job;
    const sparse_header *hdr;
    uint64_t start;
    uint8_t mode;
    uint32_t codec;
    uint32_t *sum;
} dev_side;

// One written chunk's output range: the device's check code of every piece, or its read-back sum.
static int dev_range(dev_side *side, uint64_t address, uint64_t length) {
    // The job's sparse_device_check selects the method, so one walk serves both passes and
    // side->sum receives either check codes or read-back sums.
    const verify_job *job = side->job;
    if (!job->sparse_device_check) {
        // Data is encoded unless the item is gzip-coded without the encoded bit: codec 0x03
        // encodes, 0x13 does not, 0x213 does.
        int encode = (side->codec & VERIFY_CODEC_GZIP) == 0 || (side->codec & VERIFY_CODEC_GZIP_ENCODED) != 0;
        return verify_readback_sum(job, address, length, 1, side->mode, side->codec, encode, 1, side->sum);
    }
    uint64_t done = 0;
    while (done < length) {
        uint64_t left = length - done;
        // Pieces are at most xfer_len long: 2560 bytes with xfer_len 1024 are asked for as 1024,
        // 1024 and 512. Their codes are added up to one total for the partition.
        uint32_t len = left > job->xfer_len ? job->xfer_len : (uint32_t)left;
        // A failed stamp is logged and the check goes on, since it says nothing about the data on
        // the device.
        if (job->para != NULL && watchdog_stamp(job->para) != 0) LogPrint("err: %s %d\n", __func__, __LINE__);
        uint32_t code = 0;
        int ret = device_cal_check_code(job->dev, address + done, job->target, side->mode, 0, len, &code);
        if (ret != 0) return ret;  // 1: no check code; the caller reads back
        *side->sum += code;
        done += len;
    }
    return 0;
}

static int dev_visit(void *ctx, const sparse_chunk_header *chunk, const uint8_t *value, const sparse_window *,
                     uint64_t out) {
    dev_side *side = (dev_side *)ctx;
    // Raw chunks count as written at once; for a fill chunk the value decides. Other chunk types
    // and zero fills are left out, so what their ranges hold on the device cannot cause a
    // mismatch.
    int written = chunk->chunk_type == SPARSE_CHUNK_RAW;
    if (chunk->chunk_type == SPARSE_CHUNK_FILL)
        sparse_fill_nonzero((const char *)value, SPARSE_CHUNK_VALUE_LEN, &written);
    if (!written) return 0;
    return dev_range(side, side->start + out, sparse_chunk_out_len(side->hdr, chunk));
}

int cal_sparse_partition_checksum_from_dev(const verify_job *job, const sparse_source *src, const sparse_header *hdr,
                                           uint64_t start, uint8_t mode, uint32_t codec, const char *name,
                                           uint32_t *sum) {
    // xfer_len is checked here because walk_chunks allocates its header buffer with that size and
    // dev_range cuts its pieces by it.
    if (job == NULL || job->dev == NULL || job->rotcodec == NULL || src == NULL || hdr == NULL || name == NULL ||
        sum == NULL || job->xfer_len < SPARSE_WINDOW_MAX || job->xfer_len % SPARSE_WINDOW_ALIGN != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    dev_side side = {job, hdr, start, mode, codec, sum};
    int ret = walk_chunks(job, src, hdr, dev_visit, &side);
    if (ret != 0) return ret;
    // In read-back mode there is no recorded value to compare with; the sum goes back to
    // verify_sparse_partition, which compares it with the package sum.
    if (!job->sparse_device_check) return 0;
    uint32_t recorded = 0;
    // A name without an entry has nothing to compare with and ends with 0, the same rule as
    // cal_hash_by_dev.
    if (burn_sum_lookup(job->entries, job->count, name, &recorded) != 0) return 0;
    if (recorded != *sum) {
        LogPrint("Err: %s %d verify sparse part %s failed\n", __func__, __LINE__, name);
        LogPrint("Err: item hash = %x device hash = %x\n", recorded, *sum);
        return VERIFY_MISMATCH;
    }
    LogPrint("Verify sparse part %s success\n", name);
    return 0;
}

// The job is not const because this function switches sparse_device_check between the passes. It
// is 1 for the first pass and stays 0 after a fallback, until the next call sets it again.
int verify_sparse_partition(verify_job *job, const sparse_source *src, const sparse_header *hdr, uint64_t start,
                            uint8_t mode, uint32_t codec, const char *name) {
    if (job == NULL || name == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    uint32_t device_sum = 0;
    job->sparse_device_check = 1;
    int ret = cal_sparse_partition_checksum_from_dev(job, src, hdr, start, mode, codec, name, &device_sum);
    if (ret == 0) return 0;
    // A mismatch ends here, without the read-back pass. Any other failure, not only the 1 of a
    // device without command 51, falls through to it.
    if (ret == VERIFY_MISMATCH) {
        LogPrint("Err: %s %d ret = %d\n", __func__, __LINE__, ret);
        return VERIFY_MISMATCH;
    }
    uint32_t pkg_sum = 0;
    ret = cal_sparse_partition_checksum(job, src, hdr, codec, &pkg_sum);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    job->sparse_device_check = 0;
    // The failed device pass may have added the codes of some pieces before it stopped; without
    // this reset they would be mixed into the read-back sum.
    device_sum = 0;
    ret = cal_sparse_partition_checksum_from_dev(job, src, hdr, start, mode, codec, name, &device_sum);
    if (ret != 0) {
        LogPrint("ERR: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    if (device_sum != pkg_sum) {
        LogPrint("err: failed to verify the part file of %s\n", name);
        LogPrint("item_info.hash = 0x%x, pkg_check_hash = 0x%x\n", pkg_sum, device_sum);
        return __LINE__;
    }
    return 0;
}
