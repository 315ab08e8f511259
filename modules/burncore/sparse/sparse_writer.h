/* Writing an Android sparse image from a partition's package item to the device's storage:
   the walker reads each chunk header in its window of the item, the chunk writer sends raw
   chunks and non-zero fill chunks with pom_cmd_xfer. Don't-care, CRC-32 and zero fill chunks
   write nothing. Every chunk header is checked before the first byte is sent, so a malformed
   image changes nothing on the device.

   Results are 0 or the source line of the failure, logged. Nothing is sent to the tool from here:
   the partition loop sends its error (204) for a failed image. */
#pragma once

#include "dorvat_para.h"
#include "sparse_format.h"
#include "sparse_source.h"

#include <stdint.h>

typedef struct sparse_job {
    dorvat_thread_para *para; /* progress and the "prv_tick" stamp; NULL: neither */
    burn_dev *dev;
    const sparse_source *src; /* the partition's item, decoded */
    uint32_t xfer_len;        /* pom_xfer_len: at least 1024, a multiple of 512 */
    uint8_t target;           /* storage type */
    uint16_t mode;            /* transfer mode of command 33 (sparse_transfer_mode) */
    uint64_t start;           /* byte address of the partition's first byte */
    uint64_t room;            /* bytes from start the image may fill */
    uint64_t total;           /* bytes of the whole burn, for progress */
    uint64_t *done;           /* bytes handled so far in the burn */
} sparse_job;

/* Mode of command 33 for a partition: its kind (flags bits 2-4, kinds 3 and 4 as 1) in the low
   byte, 0x100 when the storage was not formatted in this burn. */
uint16_t sparse_transfer_mode(uint32_t part_flags, int not_formatted);

/* Walks every chunk header of the image (windows of the item, chunk checks, the chunks' output
   adding up to the header's total blocks); writes nothing. 0 or a line. */
int sparse_image_check(const sparse_job *job, const sparse_header *hdr);

/* Writes the whole image whose file header the caller has read. *sum = 0, then the word sum of
   every byte sent. Checks the image first (sparse_image_check). */
int down_sparse_partition_item_to_dev(sparse_job *job, const sparse_header *hdr, uint32_t *sum);

/* Writes one raw or fill chunk whose header chunk the walker read in the window at win_start
   (the header at place in it), its expanded data at output offset out; adds to *sum. */
int down_sparse_partition_data_to_dev(sparse_job *job, const sparse_header *hdr, const sparse_chunk_header *chunk,
                                      const void *fill_value, uint64_t out, uint64_t win_start, uint32_t place,
                                      uint32_t *sum);

/* Progress of the writers: a step of total / 98 bytes, at least 1 (a burn of fewer than 98 bytes
   still moves on); the value is never above 98. */
unsigned sparse_progress_value(uint64_t done, uint64_t total);
