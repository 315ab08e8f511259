/* Word rotation and byte substitution of package items. */
#include "item_codec.h"

#include <stddef.h>

/* Written so that no shift reaches the width of the type. */
static uint16_t rotate_word(uint16_t word, unsigned count, int left)
{
    if (count == 0 || count == 16)
        return word;
    if (count > 16)
        return 0;
    if (left)
        return (uint16_t)(((unsigned)word << count) | ((unsigned)word >> (16 - count)));
    return (uint16_t)(((unsigned)word >> count) | ((unsigned)word << (16 - count)));
}

void item_rotate_words(void *buffer, uint32_t length, uint32_t parameter, int left)
{
    uint8_t *bytes = (uint8_t *)buffer;
    unsigned count = parameter & 0xFFu;
    uint32_t i;

    if (bytes == NULL)
        return;
    for (i = 0; i + 1 < length; i += 2) {
        uint16_t word = (uint16_t)(bytes[i] | (bytes[i + 1] << 8));
        if (word == 0)
            continue;
        word = rotate_word(word, count, left);
        bytes[i] = (uint8_t)(word & 0xFFu);
        bytes[i + 1] = (uint8_t)(word >> 8);
    }
}

void item_substitute_bytes(void *buffer, uint32_t length, uint32_t flags, int encode,
                           const uint8_t encode_tables[4][256], const uint8_t decode_tables[4][256])
{
    uint8_t *bytes = (uint8_t *)buffer;
    int pass;

    if (bytes == NULL)
        return;
    for (pass = 0; pass < 4; pass++) {
        int bit = encode ? pass : 3 - pass;
        const uint8_t *table = encode ? encode_tables[bit] : decode_tables[bit];
        uint32_t i;

        if ((flags & (1u << bit)) == 0)
            continue;
        for (i = 0; i < length; i++)
            bytes[i] = table[bytes[i]];
    }
}
