// Page checks of a raw SPI-NAND image read back: the ECC layout of the spare area, bit flips per
// sector against the reference page, and erased pages.
#include "spnd_chip.h"

#include <module_common.h>

#include <string.h>

// Judges raw pages by their bits: whether a page is erased, and how far a page read back differs
// from its reference. calc_spnd_ecc_layout must run on the chip first, since count_page_bit_flips
// takes the ECC lengths from it to find each sector's share of the spare area. The counting rests
// on XOR and a table of bits per byte.
static int failed(const char *func, int line, int ret) {
    LogPrint("err: %s %d ret %d\n", func, line, ret);
    return line;
}

// Set bits of every byte value.
static const uint8_t byte_bits[256] = {
#define B2(n) n, n + 1, n + 1, n + 2
#define B4(n) B2(n), B2(n + 1), B2(n + 1), B2(n + 2)
#define B6(n) B4(n), B4(n + 1), B4(n + 1), B4(n + 2)
    B6(0), B6(1), B6(1), B6(2)
#undef B6
#undef B4
#undef B2
};

static uint32_t word_at(const void *base, uint32_t index) {
    uint32_t w;
    // memcpy allows any alignment, which the spare area needs: with 14 ECC bytes per sector, the
    // second field starts 14 bytes after the first.
    memcpy(&w, (const uint8_t *)base + 4 * (size_t)index, 4);
    return w;
}

int bit_count_u32(uint32_t value) {
    // One table lookup per byte: 0xFF00000F gives 4 + 0 + 0 + 8 = 12.
    return byte_bits[value & 0xFF] + byte_bits[(value >> 8) & 0xFF] + byte_bits[(value >> 16) & 0xFF] +
           byte_bits[value >> 24];
}

int count_diff_bits(const void *a, const void *b, uint32_t len) {
    // A null page counts as no difference, so a caller that must tell the two apart checks its
    // pointers first.
    if (a == NULL || b == NULL) return 0;
    int bits = 0;
    for (uint32_t i = 0; i < len / 4; ++i) bits += bit_count_u32(word_at(a, i) ^ word_at(b, i));
    return bits;
}

int is_page_written(const void *page, uint32_t len) {
    if (page == NULL) return 0;
    for (uint32_t i = 0; i < len / 4; ++i)
        if (word_at(page, i) != 0xFFFFFFFFu) return 1;
    // Erased flash reads as all ones, so a single cleared bit in any word makes the page a written
    // one. A null page counts as erased.
    return 0;
}

// Whole 512-byte sectors, at least one and at most eight.
static int page_size_ok(uint32_t page_size) {
    return page_size != 0 && page_size % SPND_SECTOR == 0 && page_size <= SPND_PAGE_MAX;
}

int calc_spnd_ecc_layout(spnd_chip_info *chip) {
    static const uint8_t main_len[3] = {8, 14, 26};
    static const uint8_t meta_len[2] = {4, 8};
    if (chip == NULL) return failed(__func__, __LINE__, __LINE__);
    uint32_t page = SPND_CHIP_PAGE_SIZE(chip);
    uint32_t oob = SPND_CHIP_OOB_SIZE(chip);
    if (!page_size_ok(page)) {
        LogPrint("err: %s %d page size (%u) not in whole sectors up to %u\n", __func__, __LINE__, page, SPND_PAGE_MAX);
        return failed(__func__, __LINE__, __LINE__);
    }
    uint32_t sectors = page / SPND_SECTOR;
    // Tries the strongest main ECC first and, within it, the longer meta ECC, so the first pair
    // that fits is the best one. A 2048-byte page has 4 sectors and needs 8 + 26 * 4 = 112 bytes
    // plus SPND_USER_BYTES, then 108, then 64 and so on.
    for (int main_lvl = 2; main_lvl >= 0; --main_lvl) {
        for (int meta_lvl = 1; meta_lvl >= 0; --meta_lvl) {
            uint32_t need = meta_len[meta_lvl] + main_len[main_lvl] * sectors + SPND_USER_BYTES;
            if (need > oob) continue;
            chip->main_ecc_len = main_len[main_lvl];
            chip->meta_ecc_len = meta_len[meta_lvl];
            chip->main_ecc_lvl = (uint8_t)main_lvl;
            chip->meta_ecc_lvl = (uint8_t)meta_lvl;
            LogPrint("main_ecc_len=%d,meta_ecc_len=%d,main_ecc_lvl=%d,meta_ecc_lvl=%d\n", chip->main_ecc_len,
                     chip->meta_ecc_len, chip->main_ecc_lvl, chip->meta_ecc_lvl);
            return 0;
        }
    }
    LogPrint("oob size (%d) too small\n", (int)oob);
    return failed(__func__, __LINE__, __LINE__);
}

int count_page_bit_flips(const spnd_chip_info *chip, const void *read, const void *ref, uint32_t threshold) {
    if (chip == NULL || read == NULL || ref == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return 1;
    }
    uint32_t page = SPND_CHIP_PAGE_SIZE(chip);
    uint32_t oob = SPND_CHIP_OOB_SIZE(chip);
    uint32_t sectors = page / SPND_SECTOR;
    // The spare area holds the meta ECC and the user bytes first, then one main ECC field per
    // sector; spare is the offset of the first such field.
    uint32_t spare = page + chip->meta_ecc_len + SPND_USER_BYTES;
    // The fields compared must lie inside the page and its spare area.
    if (!page_size_ok(page) || chip->meta_ecc_len + SPND_USER_BYTES + chip->main_ecc_len * sectors > oob) {
        LogPrint("err: %s %d page %u oob %u\n", __func__, __LINE__, page, oob);
        return 1;
    }
    const uint8_t *a = (const uint8_t *)read;
    const uint8_t *b = (const uint8_t *)ref;
    // The extra slot is for the meta ECC and user bytes, which belong to no single sector.
    int count[SPND_SECTORS_MAX + 1] = {0};
    int any = 0;
    for (uint32_t s = 0; s < sectors; ++s) {
        count[s] =
            count_diff_bits(a + s * SPND_SECTOR, b + s * SPND_SECTOR, SPND_SECTOR) +
            count_diff_bits(a + spare + s * chip->main_ecc_len, b + spare + s * chip->main_ecc_len, chip->main_ecc_len);
    }
    count[sectors] = count_diff_bits(a + page, b + page, chip->meta_ecc_len + SPND_USER_BYTES);
    for (uint32_t s = 0; s <= sectors; ++s) any |= count[s] != 0;
    if (any) {
        // The title takes 15 characters and the terminator one; each count needs at most two
        // blanks, a sign and ten digits, which fits in 14.
        char line[16 + (SPND_SECTORS_MAX + 1) * 14];
        int at = snprintf(line, sizeof line, "bit flip count:");
        for (uint32_t s = 0; s <= sectors; ++s) at += snprintf(line + at, sizeof line - at, "  %d", count[s]);
        LogPrint("%s\n", line);
    }
    // The limit holds for each count, not for their sum: with a threshold of 4, a sector with 4
    // flips passes and one with 5 fails the page.
    for (uint32_t s = 0; s <= sectors; ++s)
        if ((uint32_t)count[s] > threshold) return 1;
    return 0;
}
