/* Gzip member reader over an in-memory source: header parsing, raw inflation through zlib and
   the trailer check. */
#include "gz_stream.h"

#include <module_common.h>

#include <string.h>

namespace {

bool in_error(const gz_stream *gz) {
    return gz->z_err != Z_OK && gz->z_err != Z_STREAM_END && gz->z_err != Z_BUF_ERROR;
}

uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

/* Copies the next piece of the source into the (empty) window. */
uint32_t refill(gz_stream *gz) {
    uint32_t left = gz->src_avail - gz->src_copied;
    uint32_t n = left < GZ_WINDOW_SIZE ? left : GZ_WINDOW_SIZE;
    if (n != 0) memcpy(gz->inbuf, gz->src + gz->src_copied, n);
    gz->src_copied += n;
    gz->stream.next_in = gz->inbuf;
    gz->stream.avail_in = n;
    return n;
}

int header_out_of_data(gz_stream *gz) {
    LogPrint("Error: gunzip out of data in header");
    gz->z_err = Z_ERRNO;
    return -1;
}

/* Skips a zero-terminated text of the header at *at; false when it does not end in the window. */
bool skip_text(const uint8_t *h, uint32_t n, uint32_t *at) {
    while (*at < n && h[*at] != 0) (*at)++;
    if (*at >= n) return false;
    (*at)++;
    return true;
}

/* Parses the member header from the first window; every field must lie within it, followed by
   at least the trailer's size. */
int parse_header(gz_stream *gz) {
    refill(gz);
    const uint8_t *h = gz->stream.next_in;
    uint32_t n = gz->stream.avail_in;
    if (n < GZ_HEADER_MIN) return header_out_of_data(gz);
    if (h[0] != 0x1F || h[1] != 0x8B) LogPrint("Error: is not compress file");
    uint8_t flags = h[3];
    if (h[2] != Z_DEFLATED || (flags & GZ_FLAG_RESERVED) != 0) {
        gz->z_err = Z_DATA_ERROR;
        return -1;
    }
    uint32_t len = GZ_HEADER_MIN; /* time, extra flags and system are not needed */
    if (flags & GZ_FLAG_EXTRA) {
        if (len + 2 > n) return header_out_of_data(gz);
        uint32_t xlen = static_cast<uint32_t>(h[len] | (h[len + 1] << 8));
        len += 2 + xlen;
        if (len > n) return header_out_of_data(gz);
    }
    if ((flags & GZ_FLAG_NAME) && !skip_text(h, n, &len)) return header_out_of_data(gz);
    if ((flags & GZ_FLAG_COMMENT) && !skip_text(h, n, &len)) return header_out_of_data(gz);
    if (flags & GZ_FLAG_HCRC) len += 2;
    if (static_cast<uint64_t>(len) + GZ_TRAILER_SIZE > n) return header_out_of_data(gz);
    gz->stream.next_in += len;
    gz->stream.avail_in -= len;
    return 0;
}

/* Gathers the trailer from the window and the source; false while bytes are still missing. */
bool take_trailer(gz_stream *gz) {
    while (gz->trailer_got < GZ_TRAILER_SIZE) {
        if (gz->stream.avail_in == 0 && refill(gz) == 0) return false;
        gz->trailer[gz->trailer_got++] = *gz->stream.next_in++;
        gz->stream.avail_in--;
    }
    return true;
}

/* The member is complete only when the trailer's CRC and length match what was produced. */
void check_trailer(gz_stream *gz) {
    uint32_t crc = le32(gz->trailer);
    uint32_t size = le32(gz->trailer + 4);
    gz->trailer_pending = 0;
    if (crc != static_cast<uint32_t>(gz->crc)) {
        LogPrint("Err: %s %d crc %x != %x", __func__, __LINE__, crc, static_cast<uint32_t>(gz->crc));
        gz->z_err = Z_DATA_ERROR;
    } else if (size != static_cast<uint32_t>(gz->stream.total_out)) {
        LogPrint("Err: %s %d size %x != %x", __func__, __LINE__, size, static_cast<uint32_t>(gz->stream.total_out));
        gz->z_err = Z_DATA_ERROR;
    } else {
        gz->z_err = Z_STREAM_END;
    }
}

}  // namespace

gz_stream *gz_stream_new(void) {
    gz_stream *gz = static_cast<gz_stream *>(__MemAlloc(sizeof(gz_stream)));
    if (gz == NULL) return NULL;
    gz->inbuf = static_cast<Bytef *>(__MemAlloc(GZ_WINDOW_SIZE));
    if (gz->inbuf == NULL) {
        __MemFree(gz);
        return NULL;
    }
    gz->stream.zalloc = Z_NULL;
    gz->stream.zfree = Z_NULL;
    gz->stream.opaque = Z_NULL;
    gz->stream.next_in = gz->inbuf;
    gz->stream.avail_in = 0;
    /* Raw deflate: the gzip header and trailer are handled here. */
    if (inflateInit2(&gz->stream, -MAX_WBITS) != Z_OK) {
        LogPrint("Err: %s %d inflateInit2", __func__, __LINE__);
        __MemFree(gz->inbuf);
        __MemFree(gz);
        return NULL;
    }
    gz->z_err = Z_OK;
    gz->crc = crc32(0L, Z_NULL, 0);
    return gz;
}

int gz_stream_free(gz_stream *gz) {
    if (gz == NULL) return Z_STREAM_ERROR;
    int ret = inflateEnd(&gz->stream);
    __MemFree(gz->inbuf);
    __MemFree(gz);
    return ret;
}

int gz_stream_ended(const gz_stream *gz) {
    return gz != NULL && gz->z_err == Z_STREAM_END && !gz->trailer_pending;
}

int gz_stream_finish(gz_stream *gz, const void *src, uint32_t *window) {
    if (gz == NULL || window == NULL) {
        LogPrint("Err: %s %d", __func__, __LINE__);
        return -1;
    }
    uint32_t avail = src != NULL ? *window : 0;
    *window = 0;
    if (in_error(gz)) return -1;
    if (gz->z_err == Z_BUF_ERROR) gz->z_err = Z_OK;
    gz->src = static_cast<const Bytef *>(src);
    gz->src_avail = avail;
    gz->src_copied = 0;
    /* No room for output: inflate may only read what ends the data (end-of-block codes, an empty
     stored block); anything it would still produce lies beyond the wanted length. */
    Bytef none = 0;
    gz->stream.next_out = &none;
    gz->stream.avail_out = 0;
    int ret = 1;
    while (ret == 1) {
        if (gz->trailer_pending) {
            if (take_trailer(gz)) {
                check_trailer(gz);
                ret = in_error(gz) ? -1 : 0;
            }
            break;
        }
        if (gz->z_err == Z_STREAM_END) {
            ret = 0;
            break;
        }
        if (gz->stream.avail_in == 0 && refill(gz) == 0) break; /* more input needed */
        gz->z_err = inflate(&gz->stream, Z_NO_FLUSH);
        if (gz->z_err == Z_STREAM_END) {
            gz->trailer_pending = 1;
            gz->trailer_got = 0;
        } else if ((gz->z_err == Z_OK || gz->z_err == Z_BUF_ERROR) && gz->stream.avail_in == 0) {
            gz->z_err = Z_OK; /* the window ran dry before the end: go on with the next bytes */
        } else if (gz->z_err == Z_OK || gz->z_err == Z_BUF_ERROR) {
            /* Input is there but the data does not end: it holds more output than was wanted. */
            LogPrint("Err: %s %d data continues past the wanted length at output %lu", __func__, __LINE__,
                     static_cast<unsigned long>(gz->stream.total_out));
            gz->z_err = Z_DATA_ERROR;
            ret = -1;
        } else {
            ret = -1;
        }
    }
    *window = gz->src_copied;
    return ret;
}

int gz_stream_inflate(gz_stream *gz, const void *src, void *out, uint32_t out_len, uint32_t *window, int continuing) {
    if (gz == NULL || window == NULL || (out == NULL && out_len != 0)) {
        LogPrint("Err: %s %d", __func__, __LINE__);
        return -1;
    }
    uint32_t avail = src != NULL ? *window : 0;
    *window = 0;
    if (in_error(gz)) return -1;
    if (gz->z_err == Z_STREAM_END && !gz->trailer_pending) return 0;
    /* Running out of input in an earlier call is not an error: this call brings more. */
    if (gz->z_err == Z_BUF_ERROR) gz->z_err = Z_OK;

    gz->src = static_cast<const Bytef *>(src);
    gz->src_avail = avail;
    gz->src_copied = 0;
    if (!continuing && parse_header(gz) != 0) {
        *window = gz->src_copied;
        return -1;
    }

    Bytef *start = static_cast<Bytef *>(out);
    gz->stream.next_out = start;
    gz->stream.avail_out = out_len;
    if (gz->trailer_pending) {
        if (take_trailer(gz)) check_trailer(gz);
    } else {
        while (gz->stream.avail_out != 0) {
            if (gz->stream.avail_in == 0 && gz->src_copied < gz->src_avail) refill(gz);
            gz->z_err = inflate(&gz->stream, Z_NO_FLUSH);
            if (gz->z_err == Z_STREAM_END) {
                gz->crc = crc32(gz->crc, start, static_cast<uInt>(gz->stream.next_out - start));
                start = gz->stream.next_out;
                gz->trailer_pending = 1;
                gz->trailer_got = 0;
                if (take_trailer(gz)) check_trailer(gz);
                break;
            }
            if (gz->z_err != Z_OK) break;
        }
    }
    if (start != NULL) gz->crc = crc32(gz->crc, start, static_cast<uInt>(gz->stream.next_out - start));
    *window = gz->src_copied;
    if (in_error(gz)) return -1;
    return static_cast<int>(gz->stream.avail_out);
}
