// The chip library's records: matching by the device's ids and model name, the search over a
// library file, and the unpacking of a record into the working record of the chip.
#include "spnd_chip.h"

#include <module_common.h>

#include <errno.h>
#include <string.h>

// Reads library records one after another until one fits the ids and, if given, the model name,
// then spreads its words over the narrower fields of the chip record. Words are put together from
// single bytes, so matching and unpacking see the same little-endian values on any host.
static int failed(const char *func, int line, int ret) {
    LogPrint("err: %s %d ret %d\n", func, line, ret);
    return line;
}

uint32_t spnd_lib_word(const spnd_lib_record *record, int index) {
    const uint8_t *p = (const uint8_t *)record->word + 4 * index;
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int spnd_lib_record_matches(const spnd_lib_record *record, uint32_t id0, uint32_t id1, const char *model) {
    if (record == NULL) return 0;
    if (model != NULL) {
        // The field may lack its terminator; it then names no model.
        if (memchr(record->name, 0, SPND_NAME_FIELD) == NULL || strcmp(record->name, model) != 0) return 0;
    }
    uint32_t id = spnd_lib_word(record, SPND_WORD_ID);
    uint32_t ext = spnd_lib_word(record, SPND_WORD_EXT_ID);
    // Without an extended id the record may hold a shortened id: for id0 0x12345678 it matches as
    // 0x12345678, 0x345678 or 0x5678. With one, the id must be equal in full and only the extended
    // id may be shortened, down to one byte.
    if (ext == 0) return id == id0 || id == (id0 & 0xFFFFFFu) || id == (id0 & 0xFFFFu);
    return id == id0 && (ext == id1 || ext == (id1 & 0xFFFFFFu) || ext == (id1 & 0xFFFFu) || ext == (id1 & 0xFFu));
}

int spnd_lib_find(FILE *file, uint32_t id0, uint32_t id1, const char *model, spnd_lib_record *out) {
    if (file == NULL || out == NULL) return failed(__func__, __LINE__, __LINE__);
    for (;;) {
        errno = 0;
        // out doubles as the read buffer, so after a failed search it holds leftovers of the last
        // read.
        size_t got = fread(out, 1, sizeof *out, file);
        if (got == 0) break;
        if (got < sizeof *out) {
            LogPrint("failed to fread: %s\n", strerror(errno));
            LogPrint("read_len = %d, buf_len = %d\n", (int)got, (int)sizeof *out);
            return failed(__func__, __LINE__, __LINE__);
        }
        // The first match wins, so a record with a short id hides a more exact one further down.
        if (spnd_lib_record_matches(out, id0, id1, model)) return 0;
    }
    LogPrint("err: can not find spi nand id 0x%x 0x%x in spi nand lib!\n", id0, id1);
    return failed(__func__, __LINE__, __LINE__);
}

int fill_spnd_chip_info(const spnd_lib_record *record, spnd_chip_info *chip) {
    if (record == NULL || chip == NULL) return failed(__func__, __LINE__, __LINE__);
    int w = 0;
    for (int i = 0; i < 12; ++i) chip->w32a[i] = spnd_lib_word(record, w++);
    // Each field takes a full word in the record, whatever its width in chip; the cast keeps the
    // low bits. The loops use words 0 to 131 in sequence, so their order is the record's layout.
    for (int i = 0; i < 10; ++i) chip->w16[i] = (uint16_t)spnd_lib_word(record, w++);
    for (int i = 0; i < 4; ++i) chip->w8a[i] = (uint8_t)spnd_lib_word(record, w++);
    for (int i = 0; i < 4; ++i) chip->w32b[i] = spnd_lib_word(record, w++);
    for (int i = 0; i < 95; ++i) chip->w8b[i] = (uint8_t)spnd_lib_word(record, w++);
    memset(chip->zero, 0, sizeof chip->zero);
    for (int i = 0; i < 7; ++i) chip->w8c[i] = (uint8_t)spnd_lib_word(record, w++);
    return 0;
}
