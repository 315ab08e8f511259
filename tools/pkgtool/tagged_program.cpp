/*
 * Builds small program images that carry a tag string, for use as package items. The plain form is
 * the tag, a NUL and the body; the ELF form wraps those bytes as its first section and adds
 * further sections as data. The item maker puts such an ELF file into an item description.
 * Separately, a legacy boot image puts a 64-byte header with two checksums before its data. ELF
 * fields are written little-endian, the boot header's big-endian.
 */
#include "tagged_program.h"

#include <cstring>

namespace pkgtool {

namespace {

constexpr uint32_t ehdr_size = 52, phdr_size = 32, shdr_size = 40;
constexpr uint32_t sht_progbits = 1, shf_write = 1, shf_alloc = 2, shf_execinstr = 4;
constexpr uint32_t pt_load = 1, pf_x = 1, pf_w = 2, pf_r = 4;

void put16(bytes &out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(bytes &out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put32_big(bytes &out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}
// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
size_t align4(size_t n) {
    return (n + 3) / 4 * 4;
}

}  // namespace

bytes tagged_plain_program(const std::string &tag, const bytes &body) {
    bytes out(tag.begin(), tag.end());
    out.push_back(0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// All offsets are computed first, then the buffer is allocated once and filled in place. The first
// section is loaded at entry, so the tag's first byte lies at that address. With the tag "ab", a
// two-byte body and no further sections, the data takes bytes 84 to 88, the section headers start
// at 92 and the file has 172 bytes.
bytes tagged_elf_program(uint32_t entry, const std::string &tag, const bytes &body,
                         const std::vector<program_section> &more) {
    std::vector<program_section> sections;
    sections.push_back(program_section{entry, tagged_plain_program(tag, body)});
    sections.insert(sections.end(), more.begin(), more.end());

    // Layout: ELF header, program headers (one per section with bytes), section data, section
    // headers (a null one first). No section-name table: the loader addresses sections by index.
    size_t loadable = 0;
    // An empty section gets a section header but no program header.
    for (const program_section &section : sections) loadable += section.data.empty() ? 0 : 1;
    size_t offset = ehdr_size + loadable * phdr_size;
    std::vector<size_t> data_offsets;
    for (const program_section &section : sections) {
        offset = align4(offset);
        data_offsets.push_back(offset);
        offset += section.data.size();
    }
    const size_t shoff = align4(offset);
    // The extra header is the null one at index 0, left as zeros.
    bytes out(shoff + (sections.size() + 1) * shdr_size, 0);

    const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1 /* 32-bit */, 1 /* little-endian */, 1 /* version */};
    std::memcpy(out.data(), ident, sizeof ident);
    put16(out, 16, 2);   // executable
    put16(out, 18, 40);  // ARM
    put32(out, 20, 1);
    put32(out, 24, entry);
    put32(out, 28, loadable ? ehdr_size : 0);
    put32(out, 32, static_cast<uint32_t>(shoff));
    put16(out, 40, ehdr_size);
    put16(out, 42, phdr_size);
    put16(out, 44, static_cast<uint16_t>(loadable));
    put16(out, 46, shdr_size);
    put16(out, 48, static_cast<uint16_t>(sections.size() + 1));
    put16(out, 50, 0);  // no section-name table

    // Advances separately from i, because empty sections use up no program header; it must end up
    // having written exactly loadable entries.
    size_t phdr = ehdr_size;
    for (size_t i = 0; i < sections.size(); ++i) {
        const program_section &section = sections[i];
        if (!section.data.empty()) std::memcpy(out.data() + data_offsets[i], section.data.data(), section.data.size());
        const size_t sh = shoff + (i + 1) * shdr_size;
        // Only the first section is executable; the others are writable data.
        const bool code = i == 0;
        put32(out, sh + 4, sht_progbits);
        put32(out, sh + 8, shf_alloc | (code ? shf_execinstr : shf_write));
        put32(out, sh + 12, section.address);
        put32(out, sh + 16, static_cast<uint32_t>(data_offsets[i]));
        put32(out, sh + 20, static_cast<uint32_t>(section.data.size()));
        put32(out, sh + 32, 4);
        if (section.data.empty()) continue;
        put32(out, phdr, pt_load);
        put32(out, phdr + 4, static_cast<uint32_t>(data_offsets[i]));
        put32(out, phdr + 8, section.address);
        put32(out, phdr + 12, section.address);
        put32(out, phdr + 16, static_cast<uint32_t>(section.data.size()));
        // The memory size equals the file size, so no segment has a zero-filled tail.
        put32(out, phdr + 20, static_cast<uint32_t>(section.data.size()));
        put32(out, phdr + 24, pf_r | (code ? pf_x : pf_w));
        put32(out, phdr + 28, 4);
        phdr += phdr_size;
    }
    return out;
}

// The data checksum is part of the header, so it must be stored before the header's own checksum
// is taken. Header bytes not set here, such as the time at byte 8, stay zero, so equal inputs give
// equal images.
bytes legacy_boot_image(const bytes &data, uint32_t load_address, const std::string &name) {
    bytes out(64, 0);
    put32_big(out, 0, 0x27051956);  // the format's magic
    put32_big(out, 12, static_cast<uint32_t>(data.size()));
    put32_big(out, 16, load_address);
    put32_big(out, 20, load_address);  // entry point
    put32_big(out, 24, crc32(data.data(), data.size()));
    out[28] = 17;  // operating system: firmware
    out[29] = 2;   // architecture: ARM
    out[30] = 5;   // type: firmware
    // Copies at most 31 of the field's 32 bytes, so a NUL always follows the name.
    std::memcpy(out.data() + 32, name.data(), std::min<size_t>(name.size(), 31));
    put32_big(out, 4, crc32(out.data(), 64));  // over the header with this field zero
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The codec settings stay at the defaults of item_spec: parameter 5 and no gzip.
item_spec tagged_program_item(const std::string &name, uint32_t entry, const std::string &tag) {
    item_spec item;
    item.name = name;
    item.data = tagged_elf_program(entry, tag);
    return item;
}

}  // namespace pkgtool
