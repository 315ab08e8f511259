// Sparse images, FAT heads and storage records for the engine's item writers.
#include "storage_items.h"

#include <algorithm>
#include <cstring>

namespace pkgtool {

namespace {

// Little-endian; only the low 16 bits of value are kept.
void put16(bytes &out, size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}
void put32(bytes &out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
// The top byte is widened to unsigned before the shift, since shifting an int into its sign bit is
// not wanted here.
uint32_t get32(const uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t get16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Stored little-endian, so a file begins with the bytes 3A FF 26 ED.
constexpr uint32_t sparse_magic = 0xED26FF3A;
constexpr size_t file_header = 28, chunk_header = 12;

}  // namespace

// Writes the chunks without checking them, which is what lets callers make malformed images: a
// nonzero total_blocks or total_size goes into its field even when it contradicts the data. Fields
// not set here, such as the image checksum at byte 24, stay zero.
bytes sparse_image_of(uint32_t block_size, const std::vector<sparse_chunk> &chunks, uint32_t total_blocks) {
    uint32_t blocks = 0;
    for (const sparse_chunk &c : chunks) blocks += c.blocks;
    bytes out(file_header, 0);
    put32(out, 0, sparse_magic);
    put16(out, 4, 1);
    put16(out, 8, file_header);
    put16(out, 10, chunk_header);
    put32(out, 12, block_size);
    put32(out, 16, total_blocks ? total_blocks : blocks);
    put32(out, 20, static_cast<uint32_t>(chunks.size()));
    for (const sparse_chunk &c : chunks) {
        bytes head(chunk_header, 0);
        put16(head, 0, c.type);
        put32(head, 4, c.blocks);
        put32(head, 8, c.total_size ? c.total_size : static_cast<uint32_t>(chunk_header + c.data.size()));
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), c.data.begin(), c.data.end());
    }
    return out;
}

// Looks at one block at a time and extends the last chunk when the kind matches. block_size must
// be a nonzero multiple of 4, since blocks are compared by words. With 4096-byte blocks, two zero
// blocks, one filled with a single word and one mixed block give three chunks and 28 + 12 + 16 +
// 4108 = 4164 bytes.
bytes sparse_image(const bytes &raw, uint32_t block_size) {
    std::vector<sparse_chunk> chunks;
    const size_t count = raw.size() / block_size;
    for (size_t b = 0; b < count; ++b) {
        const uint8_t *block = raw.data() + b * block_size;
        const uint32_t word = get32(block);
        bool uniform = true;
        for (uint32_t i = 4; i < block_size && uniform; i += 4) uniform = get32(block + i) == word;
        if (uniform && word == 0) {
            if (!chunks.empty() && chunks.back().type == sparse_dont_care)
                ++chunks.back().blocks;
            else
                chunks.push_back({sparse_dont_care, 1, {}, 0});
        } else if (uniform) {
            // Fill chunks merge only when they repeat the same word; a different word starts a new
            // chunk.
            if (!chunks.empty() && chunks.back().type == sparse_fill && get32(chunks.back().data.data()) == word)
                ++chunks.back().blocks;
            else
                chunks.push_back({sparse_fill, 1, bytes(block, block + 4), 0});
        } else {
            // A new raw chunk starts with zero blocks because the next line counts the current
            // one, for new and extended chunks alike.
            if (chunks.empty() || chunks.back().type != sparse_raw) chunks.push_back({sparse_raw, 0, {}, 0});
            chunks.back().blocks++;
            chunks.back().data.insert(chunks.back().data.end(), block, block + block_size);
        }
    }
    return sparse_image_of(block_size, chunks);
}

// Walks the chunks, appending their expansion to raw. On failure raw may hold the part expanded so
// far.
bool sparse_expand(const bytes &image, bytes &raw, std::string *error) {
    auto fail = [&](const char *why) {
        if (error) *error = why;
        return false;
    };
    if (image.size() < file_header || get32(image.data()) != sparse_magic) return fail("not a sparse image");
    const uint32_t block = get32(&image[12]), blocks = get32(&image[16]), chunks = get32(&image[20]);
    // The first chunk is found through the header size stored in the file, not through the
    // constant.
    size_t pos = get16(&image[8]);
    raw.clear();
    for (uint32_t i = 0; i < chunks; ++i) {
        if (pos + chunk_header > image.size()) return fail("chunk header past the end");
        const uint16_t type = get16(&image[pos]);
        const uint32_t count = get32(&image[pos + 4]), total = get32(&image[pos + 8]);
        // The lower bound keeps total - chunk_header below from wrapping, and the upper one keeps
        // the payload inside the image.
        if (total < chunk_header || pos + total > image.size()) return fail("bad chunk size");
        // Computed in 64 bits, because 0x100000 blocks of 4096 bytes already exceed 32 bits.
        const uint64_t out = static_cast<uint64_t>(count) * block;
        const uint8_t *data = &image[pos + chunk_header];
        if (type == sparse_raw) {
            if (total - chunk_header != out) return fail("raw chunk size");
            raw.insert(raw.end(), data, data + out);
        } else if (type == sparse_fill) {
            if (total - chunk_header != 4) return fail("fill chunk size");
            for (uint64_t k = 0; k < out; k += 4) raw.insert(raw.end(), data, data + 4);
        } else if (type == sparse_dont_care) {
            raw.insert(raw.end(), out, 0);
        } else if (type != sparse_crc) {
            return fail("unknown chunk type");
        }
        pos += total;
    }
    if (raw.size() != static_cast<uint64_t>(blocks) * block) return fail("blocks do not add up");
    return true;
}

bytes fat_image(uint32_t size, uint32_t sector_size) {
    // The minimum keeps the boot sector writes below, up to byte 511, inside the buffer.
    size = std::max<uint32_t>(size, 4096);
    bytes out(size, 0);
    // Every area a whole number of 4096 bytes, so that the head can be tuned to 4096-byte sectors.
    const uint32_t align = sector_size < 4096 ? 4096 / sector_size : 1;
    // Only whole 4096-byte units count as sectors; a remainder stays in the returned buffer but
    // outside the volume.
    const uint32_t sectors = size / 4096 * 4096 / sector_size;
    const uint32_t reserved = align, per_cluster = align, root_entries = 512;
    const uint32_t root_sectors = ((root_entries * 32 + sector_size - 1) / sector_size + align - 1) / align * align;
    // FAT16 from 4085 clusters on, FAT12 below: every FAT reader decides by the cluster count left
    // after the FATs.
    const uint32_t data_area = sectors - reserved - root_sectors;
    // Rounds up twice, to sectors and then to align: 16378 bytes in 512-byte sectors are 32
    // sectors, already a multiple of 8.
    auto fat_len = [&](uint32_t bytes_needed) {
        return ((bytes_needed + sector_size - 1) / sector_size + align - 1) / align * align;
    };
    auto clusters_with = [&](uint32_t fat) { return (data_area - 2 * fat) / per_cluster; };
    // This count ignores the space the FATs take, so the FAT is sized slightly too large rather
    // than too small. The + 2 covers the two reserved entries at its start.
    const uint32_t rough = data_area / per_cluster;
    uint32_t fat_sectors = fat_len((rough + 2) * 2);
    const bool fat16 = clusters_with(fat_sectors) >= 4085;
    // FAT12 entries take one and a half bytes instead of two. The smaller FATs free clusters
    // again, which could lift the count back to 4085, so the loop grows them until it is below.
    if (!fat16) {
        fat_sectors = fat_len(((rough + 2) * 3 + 1) / 2);
        while (clusters_with(fat_sectors) >= 4085) fat_sectors += align;  // stay below the FAT16 count
    }
    const uint8_t jump[3] = {0xEB, 0x3C, 0x90};
    memcpy(out.data(), jump, 3);
    memcpy(&out[3], "VELKFAT ", 8);
    put16(out, 11, sector_size);
    out[13] = static_cast<uint8_t>(per_cluster);
    put16(out, 14, reserved);
    out[16] = 2;  // FATs
    put16(out, 17, root_entries);
    // The count goes into the 16-bit field or the 32-bit one at byte 32, with the other zero. A 32
    // MiB image with 512-byte sectors has 65536 sectors and so uses the 32-bit field.
    put16(out, 19, sectors < 65536 ? sectors : 0);
    out[21] = 0xF8;
    put16(out, 22, fat_sectors);
    put16(out, 24, 32);
    put16(out, 26, 64);
    put32(out, 32, sectors < 65536 ? 0 : sectors);
    out[36] = 0x80;
    out[38] = 0x29;
    put32(out, 39, 0x56454C4B);
    memcpy(&out[43], "NO NAME    ", 11);
    memcpy(&out[54], fat16 ? "FAT16   " : "FAT12   ", 8);
    out[510] = 0x55;
    out[511] = 0xAA;
    // Fills the two reserved entries of each FAT, four bytes in FAT16 and three in FAT12. Their
    // first byte repeats the media byte at 21; all other entries stay zero, which means free.
    for (uint32_t f = 0; f < 2; ++f) {
        const size_t at = (reserved + f * fat_sectors) * sector_size;
        if (at + 4 > out.size()) break;
        const uint8_t marks16[4] = {0xF8, 0xFF, 0xFF, 0xFF}, marks12[3] = {0xF8, 0xFF, 0xFF};
        if (fat16)
            memcpy(&out[at], marks16, 4);
        else
            memcpy(&out[at], marks12, 3);
    }
    return out;
}

param_section sys_section(const boot_layout &spi_nand, const boot_layout &spi_nor, const boot_layout &mmc,
                          const boot_layout &nand) {
    param_section section{"SYS", {}};
    // The order fixes each group's place in the record: ten words each, so the MMC words start at
    // index 20.
    for (const boot_layout *b : {&spi_nand, &spi_nor, &mmc, &nand}) {
        const uint32_t words[10] = {b->gpt_start,
                                    b->gpt_len,
                                    b->prevoke_start,
                                    b->prevoke_step,
                                    b->prevoke_copies,
                                    b->tailgon_start,
                                    b->tailgon_align,
                                    b->tailgon_copies,
                                    0,
                                    0};
        section.values.insert(section.values.end(), words, words + 10);
    }
    return section;
}

bytes spnd_chip_record(const std::string &name, uint32_t id, uint32_t ext_id, uint32_t oob_size, uint32_t page_size) {
    bytes r(1024, 0);
    // At most 29 bytes, so the name ends by byte 30 and byte 31 stays zero as its terminator.
    memcpy(&r[2], name.data(), std::min<size_t>(name.size(), 29));
    // The 248 words fill the record exactly from byte 32 to 1024. The pattern makes word 5
    // 0x0A050505, and the four real values then replace words 1, 2, 15 and 17.
    for (uint32_t w = 0; w < 248; ++w) {
        uint32_t v = 0x01010101u * (w & 0x7F) + (w << 24);
        if (w == 1) v = id;
        if (w == 2) v = ext_id;
        if (w == 15) v = oob_size;
        if (w == 17) v = page_size;
        put32(r, 32 + 4 * w, v);
    }
    return r;
}

item_spec spnd_lib_item(const std::vector<bytes> &records) {
    bytes all;
    for (const bytes &r : records) all.insert(all.end(), r.begin(), r.end());
    return data_item("spnd_lib_item", all);
}

param_section spnd_section(const std::vector<uint32_t> &values) {
    return {"SPND", values};
}

}  // namespace pkgtool
