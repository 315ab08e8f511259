/* Checking what a burn wrote: a range is checked first by the device's own check code
   (command 51) against the word sum the burner recorded, and, when the device cannot answer,
   by reading it back, encoding it again with the item's codec and comparing its word sum with
   the package item's hash. A mismatch found by the device (VERIFY_MISMATCH) is final. Sparse
   images are checked chunk by chunk both ways.

   Results: 0, VERIFY_MISMATCH where named, or the source line of the failure, logged. Nothing is
   sent to the tool from here: the flow sends 218 / 206 as its walk decides. */
#pragma once

#include "burn_record.h"
#include "dorvat_para.h"
#include "sparse_format.h"
#include "sparse_source.h"

#include <rotcodec_if.h>

#include <stdint.h>

#define VERIFY_MISMATCH 0xFEFE
/* Codec value bits: the item is stored gzip-coded; with it, the inflated data is encoded. */
#define VERIFY_CODEC_GZIP 0x10u
#define VERIFY_CODEC_GZIP_ENCODED 0x200u
/* Partitions of this many bytes or more pause the watchdog before the device check. */
#define VERIFY_LONG_CHECK_BYTES 0x40000000ull

typedef struct verify_job {
    dorvat_thread_para *para; /* "prv_tick" of the copy; NULL: not fed */
    burn_dev *dev;
    const rotcodec_if *rotcodec;   /* encode_buffer for read-back data */
    uint32_t xfer_len;             /* pom_xfer_len: at least 1024, a multiple of 512 and of the sector size */
    uint8_t target;                /* storage type */
    uint32_t sector_size;          /* bytes; read-back lengths are rounded up to it */
    const burn_sum_entry *entries; /* the burn record's entries */
    uint32_t count;
    uint32_t sparse_device_check; /* 1 while a sparse partition is checked by the device */
} verify_job;

/* Mode byte of commands 33 and 51 for a partition: its kind, kinds 3 and 4 as 1. */
uint8_t verify_transfer_mode(uint32_t part_flags);

/* The device check of one range: 0 when the device's check code equals the recorded value or
   no entry has the name; VERIFY_MISMATCH when they differ; otherwise the device check's failure
   (1: the device does not support command 51). */
int cal_hash_by_dev(burn_dev *dev, uint64_t address, const char *name, uint8_t target, uint8_t mode, uint64_t length,
                    const burn_sum_entry *entries, uint32_t count);

/* Reads length bytes at address back in pieces of xfer_len (the last read rounded up to
   round_to, zero-filled), encodes them with the codec parameter when encode is set, and adds the
   word sum of exactly length bytes to *sum. feed stamps "prv_tick" before each piece. */
int verify_readback_sum(const verify_job *job, uint64_t address, uint64_t length, uint32_t round_to, uint8_t mode,
                        uint32_t codec, int encode, int feed, uint32_t *sum);

/* One plain (not sparse) partition at address: length bytes (rounded up to the sector size) by
   the device, else read back and compared with hash. long_part: the partition is 1 GiB or more
   (the watchdog is paused for the device check). 0, or a failure. */
int verify_plain_partition(const verify_job *job, const char *name, uint64_t address, uint64_t length, uint8_t mode,
                           uint32_t codec, uint32_t hash, int long_part);

/* The package side of a sparse partition: the word sum of its raw chunks' data, encoded again.
   codec is the item's codec value. */
int cal_sparse_partition_checksum(const verify_job *job, const sparse_source *src, const sparse_header *hdr,
                                  uint32_t codec, uint32_t *sum);

/* The device side: every raw and non-zero fill chunk's output range at start, by the device's
   check codes (job->sparse_device_check = 1; then compared with the entry called name:
   VERIFY_MISMATCH when different) or read back and encoded (0). *sum is added to. */
int cal_sparse_partition_checksum_from_dev(const verify_job *job, const sparse_source *src, const sparse_header *hdr,
                                           uint64_t start, uint8_t mode, uint32_t codec, const char *name,
                                           uint32_t *sum);

/* One sparse partition: the device pass, else the package sum against the read-back pass. */
int verify_sparse_partition(verify_job *job, const sparse_source *src, const sparse_header *hdr, uint64_t start,
                            uint8_t mode, uint32_t codec, const char *name);
