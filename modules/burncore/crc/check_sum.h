/* The small sums of the burning side: the 32-bit word sum that every writer keeps of what it
   sends and every check compares, a CRC-32 of a buffer through the CRC module, and a
   little-endian byte helper. */
#pragma once

#include <crcsum_if.h>

#include <stdint.h>

/* The sum, modulo 2^32, of the len / 4 whole little-endian u32 words of buf (the last len % 4
   bytes are not counted). A NULL buffer is logged and gives 0. */
uint32_t check_sum(const void *buf, uint32_t len);

/* The share of len bytes that lie at byte offset of a longer run in that run's word sum: each
   byte counts at its place in its little-endian word, so the shares of consecutive ranges add
   up to the run's check_sum whatever their lengths. */
uint32_t check_sum_at(uint64_t offset, const void *buf, uint32_t len);

/* The word sum of a run of bytes that a reader takes in order, with overlaps: a range that starts
   at or before the end summed so far adds its bytes beyond that end; one that starts beyond it
   leaves a gap and adds nothing. */
typedef struct sum_cursor {
    uint64_t end; /* bytes summed from the start of the run */
    uint32_t sum;
} sum_cursor;
void sum_cursor_add(sum_cursor *cursor, uint64_t offset, const void *buf, uint32_t len);

/* The first n bytes (at most 4) as a little-endian value; n = 0 gives 0. */
uint32_t le_bytes_to_u32(const uint8_t *bytes, uint8_t n);

/* *out = CRC-32 of buf through crc. 0 or a line number (no interface, no buffer, no handle). */
int cal_buf_crc(const crcsum_if *crc, const void *buf, uint32_t len, uint32_t *out);
/* 0 when the CRC-32 of buf equals expected, else a line number. */
int check_buf_crc(const crcsum_if *crc, const void *buf, uint32_t len, uint32_t expected);
