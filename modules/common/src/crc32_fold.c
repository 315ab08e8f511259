/* CRC-32 by folding 512 bits at a time with carry-less multiplication, then Barrett reduction.
   The constants are the powers x^(4*128+32), x^(4*128-32), x^(128+32), x^(128-32) and x^64
   modulo the bit-reflected polynomial, its 33-bit form and the quotient mu = x^64 / P.
   Where the processor lacks the instruction, the table paths do all the work. */
#include "crc32_fold.h"

#include <stddef.h>
#include <string.h>

uint32_t crc32_table_update(uint32_t crc, const uint8_t *data, uint32_t length, const uint32_t table[256]) {
    uint32_t i;

    if (data == NULL) return crc;
    for (i = 0; i < length; i++) crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFFu];
    return crc;
}

static uint32_t load_le32(const uint8_t *p) {
    /* The word reads assume a little-endian machine, as the platform is. */
    uint32_t w;
    memcpy(&w, p, sizeof(w));
    return w;
}

uint32_t crc32_slice8_update(uint32_t crc, const uint8_t *data, uint32_t length, const uint32_t tables[8][256]) {
    if (data == NULL || tables == NULL) return crc;
    /* Byte steps until the word reads are aligned. */
    while (length != 0 && ((uintptr_t)data & 3u) != 0) {
        crc = (crc >> 8) ^ tables[0][(crc ^ *data++) & 0xFFu];
        length--;
    }
    for (; length >= 8; length -= 8, data += 8) {
        uint32_t w0 = load_le32(data);
        uint32_t w1 = load_le32(data + 4);
        crc ^= w0;
        crc = tables[7][crc & 0xFFu] ^ tables[6][(crc >> 8) & 0xFFu] ^ tables[5][(crc >> 16) & 0xFFu] ^
              tables[4][crc >> 24] ^ tables[3][w1 & 0xFFu] ^ tables[2][(w1 >> 8) & 0xFFu] ^
              tables[1][(w1 >> 16) & 0xFFu] ^ tables[0][w1 >> 24];
    }
    while (length-- != 0) crc = (crc >> 8) ^ tables[0][(crc ^ *data++) & 0xFFu];
    return crc;
}

/* The table path of one caller: the byte table or the slicing tables. */
typedef struct table_path {
    const uint32_t *table;
    const uint32_t (*tables)[256];
} table_path;

static uint32_t table_path_update(const table_path *path, uint32_t crc, const uint8_t *data, uint32_t length) {
    if (path->tables != NULL) return crc32_slice8_update(crc, data, length, path->tables);
    return crc32_table_update(crc, data, length, path->table);
}

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#include <smmintrin.h>
#include <wmmintrin.h>

#define FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

int crc32_fold_has_clmul(void) {
    /* Answered from the processor's feature bits, read once by the run-time library. */
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

FOLD_TARGET static __m128i fold(__m128i acc, __m128i next, __m128i k) {
    __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

/* length is at least 64 and a multiple of 16. */
FOLD_TARGET static uint32_t crc32_clmul(uint32_t crc, const uint8_t *data, uint32_t length) {
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124LL);
    const __m128i poly_mu = _mm_set_epi64x(0x1f7011641LL, 0x1db710641LL);
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i x1 = _mm_loadu_si128((const __m128i *)(const void *)(data + 0));
    __m128i x2 = _mm_loadu_si128((const __m128i *)(const void *)(data + 16));
    __m128i x3 = _mm_loadu_si128((const __m128i *)(const void *)(data + 32));
    __m128i x4 = _mm_loadu_si128((const __m128i *)(const void *)(data + 48));
    __m128i t;

    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128((int)crc));
    data += 64;
    length -= 64;
    while (length >= 64) {
        x1 = fold(x1, _mm_loadu_si128((const __m128i *)(const void *)(data + 0)), k1k2);
        x2 = fold(x2, _mm_loadu_si128((const __m128i *)(const void *)(data + 16)), k1k2);
        x3 = fold(x3, _mm_loadu_si128((const __m128i *)(const void *)(data + 32)), k1k2);
        x4 = fold(x4, _mm_loadu_si128((const __m128i *)(const void *)(data + 48)), k1k2);
        data += 64;
        length -= 64;
    }
    x1 = fold(x1, x2, k3k4);
    x1 = fold(x1, x3, k3k4);
    x1 = fold(x1, x4, k3k4);
    while (length >= 16) {
        x1 = fold(x1, _mm_loadu_si128((const __m128i *)(const void *)data), k3k4);
        data += 16;
        length -= 16;
    }

    /* 128 bits to 64, then to 32. */
    t = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    t = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, low32);
    x1 = _mm_clmulepi64_si128(x1, k5, 0x00);
    x1 = _mm_xor_si128(x1, t);

    /* Barrett reduction to the 32-bit remainder. */
    t = _mm_and_si128(x1, low32);
    t = _mm_clmulepi64_si128(t, poly_mu, 0x10);
    t = _mm_and_si128(t, low32);
    t = _mm_clmulepi64_si128(t, poly_mu, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return (uint32_t)_mm_extract_epi32(x1, 1);
}

static uint32_t fold_update(uint32_t crc, const uint8_t *data, uint32_t length, const table_path *path) {
    if (data != NULL && length >= 128 && crc32_fold_has_clmul()) {
        /* Head bytes up to a 16-byte boundary go through the table so the loads stay aligned. */
        uint32_t head = (uint32_t)((16 - ((uintptr_t)data & 15u)) & 15u);
        uint32_t bulk;

        crc = table_path_update(path, crc, data, head);
        data += head;
        length -= head;
        bulk = length & ~15u;
        crc = crc32_clmul(crc, data, bulk);
        data += bulk;
        length -= bulk;
    }
    return table_path_update(path, crc, data, length);
}

#else

int crc32_fold_has_clmul(void) {
    return 0;
}

static uint32_t fold_update(uint32_t crc, const uint8_t *data, uint32_t length, const table_path *path) {
    return table_path_update(path, crc, data, length);
}

#endif

uint32_t crc32_fold_update(uint32_t crc, const uint8_t *data, uint32_t length, const uint32_t table[256]) {
    table_path path = {table, NULL};
    return fold_update(crc, data, length, &path);
}

uint32_t crc32_fold_update_slice8(uint32_t crc, const uint8_t *data, uint32_t length, const uint32_t tables[8][256]) {
    table_path path = {NULL, tables};
    return fold_update(crc, data, length, &path);
}
