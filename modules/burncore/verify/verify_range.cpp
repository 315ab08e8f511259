// Device check codes and read-back sums of plain ranges.
#include "verify_range.h"

#include "burn_cmd.h"
#include "burn_monitor.h"
#include "burn_watchdog.h"
#include "check_sum.h"
#include "data_items.h"

#include <module_common.h>

#include <stdlib.h>
#include <string.h>

// Checks a plain range on the device against a sum known from the burn. verify_plain_partition
// first asks for the device's own check code through cal_hash_by_dev and accepts a match or a
// mismatch as final; any other result makes it read the range back in windows with
// verify_readback_sum and compare that sum with the item's hash. Both routes work from the same
// job, which must hold a valid transfer length and sector size. The watchdog tick is paused for
// long partitions and stamped again before each window of the read-back.
uint8_t verify_transfer_mode(uint32_t part_flags) {
    uint8_t kind = (uint8_t)((part_flags >> 2) & 7u);
    // Kinds 3 and 4 share mode 1 and the others pass through: flags of 0x0C hold kind 3 and give
    // 1, flags of 0x08 hold kind 2 and give 2.
    return kind == 3 || kind == 4 ? 1 : kind;
}

int cal_hash_by_dev(burn_dev *dev, uint64_t address, const char *name, uint8_t target, uint8_t mode, uint64_t length,
                    const burn_sum_entry *entries, uint32_t count) {
    if (dev == NULL || name == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    uint32_t device_hash = 0;
    int ret =
        device_cal_check_code(dev, address, target, mode, (uint32_t)(length >> 32), (uint32_t)length, &device_hash);
    if (ret != 0) return ret;  // 1: no check code on this device; the caller reads back
    uint32_t recorded = 0;
    if (burn_sum_lookup(entries, count, name, &recorded) != 0) return 0;  // nothing recorded to compare
    if (recorded != device_hash) {
        LogPrint("Err: %s %d verify part %s failed\n", __func__, __LINE__, name);
        LogPrint("Err: item hash = %x device hash = %x\n", recorded, device_hash);
        return VERIFY_MISMATCH;
    }
    return 0;
}

// The current tick into "prv_tick" (feeds the watchdog) or 0 (pauses it).
static void tick_store(const verify_job *job, int pause) {
    // A job without para has no tick to keep, so both feeding and pausing do nothing. Failures
    // here are logged and do not end the check.
    if (job->para == NULL) return;
    if (!pause) {
        if (watchdog_stamp(job->para) != 0) LogPrint("err: %s %d\n", __func__, __LINE__);
        return;
    }
    void *tick = data_item_by_name(data_item_list_of(job->para), DATA_ITEM_TICK);
    if (tick == NULL)
        LogPrint("err: %s %d\n", __func__, __LINE__);
    else
        watchdog_tick_store(tick, 0);
}

static int job_valid(const verify_job *job, const char *caller) {
    if (job == NULL || job->dev == NULL || job->rotcodec == NULL) {
        LogPrint("err: %s %d\n", caller, __LINE__);
        return 0;
    }
    // The window must be a whole number of sectors, so rounding the last piece up to a sector
    // still fits the buffer.
    if (job->xfer_len < SPARSE_WINDOW_MAX || job->xfer_len % SPARSE_WINDOW_ALIGN != 0 || job->sector_size == 0 ||
        job->xfer_len % job->sector_size != 0) {
        LogPrint("err: %s %d pom_xfer_len 0x%x sector %u\n", caller, __LINE__, job->xfer_len, job->sector_size);
        return 0;
    }
    return 1;
}

static uint64_t round_up(uint64_t value, uint32_t to) {
    return to <= 1 ? value : (value + to - 1) / to * to;
}

int verify_readback_sum(const verify_job *job, uint64_t address, uint64_t length, uint32_t round_to, uint8_t mode,
                        uint32_t codec, int encode, int feed, uint32_t *sum) {
    // A round_to above the window could ask for more bytes than the buffer holds.
    if (!job_valid(job, __func__) || sum == NULL || round_to > job->xfer_len) return __LINE__;
    uint8_t *buf = (uint8_t *)calloc(1, job->xfer_len);
    if (buf == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    uint32_t total = 0;
    uint64_t done = 0;
    int line = 0;
    while (done < length) {
        uint64_t left = length - done;
        uint32_t len = left > job->xfer_len ? job->xfer_len : (uint32_t)left;
        // The device reads whole units but only the real bytes are encoded and summed: with 1000
        // bytes left and round_to 512, 1024 are read and 1000 counted.
        uint32_t read_len = (uint32_t)round_up(len, round_to);
        if (read_len > job->xfer_len) read_len = job->xfer_len;
        memset(buf, 0, job->xfer_len);
        if (feed) tick_store(job, 0);
        // The 64-bit byte address travels as two halves, low word first.
        int ret = pom_cmd_xfer(job->dev, buf, (uint32_t)(address + done), (uint32_t)((address + done) >> 32), read_len,
                               0, job->target, BURN_CBW_DIR_IN, mode, job->xfer_len);
        if (ret != 0) {
            LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
            line = __LINE__;
            break;
        }
        // The package hash covers encoded bytes, so the plain data read back is encoded again in
        // place; the low four bits of codec select how.
        if (encode && job->rotcodec->encode_buffer(buf, len, codec & 0xF) != 0) {
            LogPrint("err: %s %d\n", __func__, __LINE__);
            line = __LINE__;
            break;
        }
        total += check_sum(buf, len);
        done += len;
    }
    free(buf);
    // The total is added to the caller's value, and only when every window succeeded; after a
    // failure *sum is unchanged.
    if (line == 0) *sum += total;
    return line;
}

int verify_plain_partition(const verify_job *job, const char *name, uint64_t address, uint64_t length, uint8_t mode,
                           uint32_t codec, uint32_t hash, int long_part) {
    if (!job_valid(job, __func__) || name == NULL) return __LINE__;
    if (long_part) tick_store(job, 1);
    // The device sums whole sectors, so 5000 bytes with a sector size of 4096 become 8192. The
    // read-back below takes the exact length.
    uint64_t check_len = round_up(length, job->sector_size);
    int ret = cal_hash_by_dev(job->dev, address, name, job->target, mode, check_len, job->entries, job->count);
    if (ret == 0) return 0;
    if (ret == VERIFY_MISMATCH) {
        LogPrint("Err: %s %d ret = %d\n", __func__, __LINE__, ret);
        return VERIFY_MISMATCH;
    }
    // Data is summed as read only when the gzip bit is set without the gzip-encoded bit; in the
    // other cases it is encoded first to match the hash.
    int encode = (codec & VERIFY_CODEC_GZIP) == 0 || (codec & VERIFY_CODEC_GZIP_ENCODED) != 0;
    uint32_t sum = 0;
    ret = verify_readback_sum(job, address, length, job->sector_size, mode, codec, encode, 1, &sum);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    if (sum != hash) {
        LogPrint("err: failed to verify the part file of %s\n", name);
        LogPrint("item_info.hash = 0x%x, pkg_check_hash = 0x%x\n", hash, sum);
        return __LINE__;
    }
    return 0;
}
