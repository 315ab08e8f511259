/* CRC engine: slicing-by-8 tables and updates. The updates themselves are the common library's
   one CRC-32 implementation: CRC-32 folds with carry-less multiplication where the processor
   has it, every other case runs slicing-by-8 over this engine's tables. */
#include "crc_engine.h"

#include <crc32_fold.h>

namespace {

/* Table 0 without a bit loop per entry: the CRC of a single set bit b is folded into every
   entry that has bit b, so each entry is the XOR of the contributions of its bits. */
constexpr void build_tables(uint32_t poly, uint32_t (*t)[256]) {
    t[0][0] = 0;
    uint32_t c = 1;
    for (uint32_t b = 128; b != 0; b >>= 1) {
        c = ((c & 1) ? poly : 0) ^ (c >> 1);
        for (uint32_t i = 0; i < 256; i += 2 * b) t[0][i + b] = c ^ t[0][i];
    }
    for (int k = 1; k < 8; k++)
        for (int i = 0; i < 256; i++) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
}

struct table_set {
    uint32_t t[8][256];
    constexpr explicit table_set(uint32_t poly) : t{} {
        build_tables(poly, t);
    }
};

/* Built at compile time: burn threads of both stages compute CRCs at the same time, and
   constant tables need no filling (and no guarding) at run time. */
constexpr table_set crc32_set(CRC32_POLY_REFLECTED);
constexpr table_set crc32c_set(CRC32C_POLY_REFLECTED);

/* The standard CRC-32 byte table, kept in the constant data for the byte-wise form. */
constexpr const uint32_t (&crc32_table)[256] = crc32_set.t[0];
static_assert(crc32_set.t[0][1] == 0x77073096u && crc32_set.t[0][255] == 0x2D02EF8Du, "standard CRC-32 table");

}  // namespace

void crc_build_tables(uint32_t poly, crc_tables tables) {
    if (tables == NULL) return;
    build_tables(poly, tables);
}

uint32_t crc_update_slice8(uint32_t crc, const void *data, uint32_t len, const crc_tables tables) {
    return crc32_slice8_update(crc, static_cast<const uint8_t *>(data), len, tables);
}

uint32_t crc32_update(uint32_t crc, const void *data, uint32_t len) {
    return crc32_fold_update_slice8(crc, static_cast<const uint8_t *>(data), len, crc32_set.t);
}

uint32_t crc32c_update(uint32_t crc, const void *data, uint32_t len) {
    return crc32_slice8_update(crc, static_cast<const uint8_t *>(data), len, crc32c_set.t);
}

uint32_t crc32_buf(const void *data, uint32_t len) {
    return ~crc32_update(0xFFFFFFFFu, data, len);
}

uint32_t crc32_buf_bytewise(const void *data, uint32_t len) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    uint32_t crc = 0xFFFFFFFFu;
    if (p == NULL) return 0;
    for (; len >= 4; len -= 4) {
        crc = (crc >> 8) ^ crc32_table[(crc ^ *p++) & 0xFF];
        crc = (crc >> 8) ^ crc32_table[(crc ^ *p++) & 0xFF];
        crc = (crc >> 8) ^ crc32_table[(crc ^ *p++) & 0xFF];
        crc = (crc >> 8) ^ crc32_table[(crc ^ *p++) & 0xFF];
    }
    while (len-- != 0) crc = (crc >> 8) ^ crc32_table[(crc ^ *p++) & 0xFF];
    return ~crc;
}
