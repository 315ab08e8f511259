/* gz_buf_uncompress: one output piece of a gzip package item, read window by window from the
   package at the position the reader has reached. */
#include "gz_stream.h"

#include "check_sum.h"

#include <module_common.h>

#include <string.h>

namespace {

struct gz_source {
    const pkgread_if *pkg_if;
    const rotcodec_if *rot_if;
    pkg_handle *pkg;
    pkg_section *item;
    gz_job *job;
    uint8_t *in_buf;
};

/* Reads the next window of the item, from the job's input position, into the input buffer:
   len + margin bytes or what is left of the item. *got = 0 once the item is used up. */
int read_window(const gz_source &s, uint32_t len, uint32_t *got) {
    *got = 0;
    gz_job *job = s.job;
    if (job->in_pos >= job->in_total) return 0;
    uint64_t want = static_cast<uint64_t>(len) + job->margin;
    uint64_t left = job->in_total - job->in_pos;
    uint32_t n = static_cast<uint32_t>(want < left ? want : left);
    memset(s.in_buf, 0, static_cast<size_t>(want));
    int ret = s.pkg_if->unpack_get_section_data(s.pkg, s.item, s.in_buf, n, static_cast<uint32_t>(job->in_pos),
                                                static_cast<uint32_t>(job->in_pos >> 32));
    if (ret != 0) {
        LogPrint("Err: %s %d ret %d", __func__, __LINE__, ret);
        return __LINE__;
    }
    if (job->decode_after == 0) s.rot_if->decode_buffer(s.in_buf, n, job->key);
    *got = n;
    return 0;
}

/* Reads on after the wanted output to the member's end and through its trailer, window by window
   from the job's input position. 0 when the member is complete and its trailer matches. */
int finish_member(const gz_source &s, gz_stream *gz, uint32_t len) {
    uint32_t window = 0;
    int rest = gz_stream_finish(gz, nullptr, &window);
    while (rest == 1) {
        if (s.job->in_pos >= s.job->in_total) break; /* the item ends before the member */
        LogPrint("INFO : %s %d trailer continues at 0x%llx", __func__, __LINE__,
                 static_cast<unsigned long long>(s.job->in_pos));
        s.job->call_count++;
        int ret = read_window(s, len, &window);
        if (ret != 0) return ret;
        rest = gz_stream_finish(gz, s.in_buf, &window);
        s.job->in_pos += window;
    }
    if (rest != 0) {
        LogPrint("err : uncompress file fail! out_res = %d", rest);
        return __LINE__;
    }
    return 0;
}

}  // namespace

int gz_buf_uncompress(const pkgread_if *pkg_if, const rotcodec_if *rot_if, pkg_handle *pkg, pkg_section *item,
                      gz_stream *gz, gz_job *job, void *out, uint32_t len, void *in_buf) {
    int ret = 0;
    int rest = 0;
    uint32_t window = 0;
    uint32_t want = 0;
    gz_source s = {pkg_if, rot_if, pkg, item, job, static_cast<uint8_t *>(in_buf)};
    uint8_t *dst = static_cast<uint8_t *>(out);
    if (pkg_if == NULL || rot_if == NULL || pkg == NULL || item == NULL || gz == NULL || job == NULL || out == NULL ||
        in_buf == NULL || pkg_if->unpack_get_section_data == NULL || rot_if->decode_buffer == NULL) {
        ret = __LINE__;
        goto end;
    }
    if (static_cast<uint64_t>(len) + job->margin > 0xFFFFFFFFu) {
        ret = __LINE__;
        goto end;
    }
    want = job->exact_len != 0 ? job->exact_len : len;
    if (want > len) {
        /* out holds len bytes. */
        ret = __LINE__;
        goto end;
    }
    if (gz_stream_ended(gz)) {
        /* The member is complete: whatever is still wanted does not exist in the item. */
        LogPrint("err : uncompress file fail! out_res = %d", static_cast<int>(want));
        ret = __LINE__;
        goto end;
    }

    ret = read_window(s, len, &window);
    if (ret != 0) goto end;
    rest = gz_stream_inflate(gz, in_buf, dst, want, &window, static_cast<int>(job->call_count));
    if (rest > 0 && !gz_stream_ended(gz)) {
        /* The window was used up before the output: go on with the next one. */
        LogPrint("INFO : out_res = %d", rest);
        job->in_pos += window;
        job->call_count++;
        ret = read_window(s, len, &window);
        if (ret != 0) goto end;
        rest = gz_stream_inflate(gz, in_buf, dst + (want - static_cast<uint32_t>(rest)), static_cast<uint32_t>(rest),
                                 &window, 1);
    }
    if (rest != 0) {
        /* Output still missing, the member ended short of it, or the reader failed. */
        LogPrint("err : uncompress file fail! out_res = %d", rest);
        ret = __LINE__;
        goto end;
    }
    job->in_pos += window;
    if (job->exact_len != 0 || gz->trailer_pending) {
        /* The item's last piece, or a member that ended with its trailer beyond this window: the
       deflate data must end here and the trailer must match before the piece counts as good,
       so damaged data that still fills the wanted length is not written. */
        ret = finish_member(s, gz, len);
        if (ret != 0) goto end;
    }
    /* The item's hash covers its inflated bytes padded with zeros, as they are before decoding. */
    memset(dst + want, 0, len - want);
    job->out_sum += check_sum(out, len);
    if (job->decode_after != 0) rot_if->decode_buffer(out, len, job->key);
    job->call_count++;
end:
    if (ret != 0) LogPrint("Err %s %d ret %d\n", __func__, __LINE__, ret);
    return ret;
}
