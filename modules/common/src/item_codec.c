/* Word rotation and byte substitution of package items. */
#include "item_codec.h"

#include <stddef.h>
#include <string.h>

#define ROTATE_BLOCK_WORDS 32u

/* True on a little-endian host, where a word copied out of the buffer is the item's word. */
static int host_is_little_endian(void) {
    const uint16_t one = 1;
    uint8_t first;

    memcpy(&first, &one, 1);
    return first == 1;
}

/* Rotation by up (1..15) to the left; a zero word stays zero by itself. */
static uint16_t rotate_left(uint16_t word, unsigned up) {
    return (uint16_t)(((unsigned)word << up) | ((unsigned)word >> (16 - up)));
}

void item_rotate_words(void *buffer, uint32_t length, uint32_t parameter, int left) {
    uint8_t *bytes = (uint8_t *)buffer;
    const unsigned count = parameter & 0xFFu;
    const uint32_t words = length / 2;
    unsigned up;
    uint32_t i = 0;

    if (bytes == NULL || count == 0 || count == 16) return;
    if (count > 16) {
        memset(bytes, 0, (size_t)words * 2);
        return;
    }
    up = left ? count : 16 - count;
    /* Whole blocks of native words when the host's order is the item's: the fixed block lets the
       compiler rotate many words at once. Items are large, so this is where decoding spends its time. */
    if (host_is_little_endian()) {
        for (; i + ROTATE_BLOCK_WORDS <= words; i += ROTATE_BLOCK_WORDS) {
            uint16_t block[ROTATE_BLOCK_WORDS];
            uint32_t k;

            memcpy(block, bytes + 2 * (size_t)i, sizeof block);
            for (k = 0; k < ROTATE_BLOCK_WORDS; k++) block[k] = rotate_left(block[k], up);
            memcpy(bytes + 2 * (size_t)i, block, sizeof block);
        }
    }
    for (; i < words; i++) {
        uint8_t *at = bytes + 2 * (size_t)i;
        uint16_t word = rotate_left((uint16_t)(at[0] | (at[1] << 8)), up);

        at[0] = (uint8_t)(word & 0xFFu);
        at[1] = (uint8_t)(word >> 8);
    }
}

void item_substitute_bytes(void *buffer, uint32_t length, uint32_t flags, int encode,
                           const uint8_t encode_tables[4][256], const uint8_t decode_tables[4][256]) {
    uint8_t *bytes = (uint8_t *)buffer;
    int pass;

    if (bytes == NULL) return;
    for (pass = 0; pass < 4; pass++) {
        int bit = encode ? pass : 3 - pass;
        const uint8_t *table = encode ? encode_tables[bit] : decode_tables[bit];
        uint32_t i;

        if ((flags & (1u << bit)) == 0) continue;
        for (i = 0; i < length; i++) bytes[i] = table[bytes[i]];
    }
}
