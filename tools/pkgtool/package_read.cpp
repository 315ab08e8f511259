// Reads a package's header and item table for listing and extraction, checking every offset
// and length against the file before it is used.
#include "pkgtool_lib.h"

#include <pkgread_if.h>

#include <cstring>

namespace pkgtool {

namespace {

bool fail(std::string *error, const std::string &why) {
    if (error) *error = why;
    return false;
}

// Written with a subtraction because offset + length could wrap round. The first test keeps size -
// offset from going below zero. With size 100 and offset 90, a length of 20 fails against the 10
// bytes left; an empty range right at the end passes.
bool in_file(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

// The zero-terminated text at offset of the string table, which must end inside it.
bool table_text(const bytes &package, const pkg_header &header, uint32_t offset, std::string &out) {
    if (offset >= header.strtab_len) return false;
    const char *start = reinterpret_cast<const char *>(package.data() + header.strtab_offset + offset);
    const void *end = std::memchr(start, 0, header.strtab_len - offset);
    if (!end) return false;
    out.assign(start, static_cast<const char *>(end));
    return true;
}

}  // namespace

// Each check relies on those before it, so their order matters. info is reset only once both
// tables are known to lie in the file; a later failure leaves it partly filled.
bool read_package(const bytes &package, package_info &info, std::string *error) {
    if (package.size() < PKG_HEADER_SIZE) return fail(error, "shorter than the 144-byte header");
    pkg_header header;
    std::memcpy(&header, package.data(), sizeof header);
    if (std::memcmp(header.magic, PKG_MAGIC, sizeof(PKG_MAGIC)) != 0) return fail(error, "not a \" PK \" package");
    // Widened to 64 bits so that an item count of 0xFFFFFFFF plus one does not wrap to 0.
    if (static_cast<uint64_t>(header.str_cnt) != static_cast<uint64_t>(header.section_cnt) + 1)
        return fail(error, "string count is not the item count plus one");
    if (!in_file(header.strtab_offset, header.strtab_len, package.size()))
        return fail(error, "string table outside the file");
    if (!in_file(header.item_table_offset, static_cast<uint64_t>(header.section_cnt) * PKG_ITEM_SIZE, package.size()))
        return fail(error, "item table outside the file");
    info = package_info{};
    info.version = header.version;
    info.attr_a = header.attr_a;
    info.attr_b = header.attr_b;
    // The field may be full with no zero at its end, so the length is bounded by the field.
    info.header_text.assign(header.hdr_string, strnlen(header.hdr_string, sizeof header.hdr_string));
    info.data_base = header.data_base;
    if (!table_text(package, header, header.pkg_name_offset, info.package_name))
        return fail(error, "package name outside the string table");
    for (uint32_t i = 0; i < header.section_cnt; ++i) {
        pkg_item record;
        // Copied out because the table may lie at an address not aligned for the struct.
        std::memcpy(&record, package.data() + header.item_table_offset + static_cast<uint64_t>(i) * PKG_ITEM_SIZE,
                    sizeof record);
        item_info item;
        item.name.assign(record.name, strnlen(record.name, sizeof record.name));
        if (!table_text(package, header, record.name_offset, item.table_name))
            return fail(error, "name of item " + std::to_string(i) + " outside the string table");
        item.codec = record.codec;
        item.hash = record.hash;
        item.file_len = record.file_len;
        item.item_len = record.item_len;
        item.data_offset = record.data_offset;
        // The first test shows that data_base plus data_offset stays within the file, so the sum
        // in the second cannot wrap.
        if (!in_file(header.data_base, record.data_offset, package.size()) ||
            !in_file(header.data_base + record.data_offset, record.item_len, package.size()))
            return fail(error, "data of item \"" + item.name + "\" outside the file");
        info.items.push_back(item);
    }
    return true;
}

// info must come from read_package on these same bytes, since the item's range is used here
// without another check. The work is done on a copy, and package stays unchanged.
bool extract_item(const bytes &package, const package_info &info, size_t index, bytes &out, std::string *error) {
    if (index >= info.items.size()) return fail(error, "no such item");
    const item_info &item = info.items[index];
    const uint8_t *start = package.data() + info.data_base + item.data_offset;
    bytes stored(start, start + item.item_len);
    bool rotation = (info.version & version_rotcodec) != 0;
    uint32_t key = item.codec & 0xF;
    auto decode = [rotation, key](bytes &data) {
        if (rotation)
            rot_decode(data.data(), data.size(), key);
        else
            sub_decode(data.data(), data.size(), key);
    };
    // An item counts as gzip only when none of the bits in 0x1E0 is set beside the gzip flag;
    // otherwise it is decoded and cut like a plain one. recode_item makes the same test.
    bool gzip = (item.codec & codec_gzip) != 0 && (item.codec & 0x1E0) == 0;
    if (!gzip) {
        decode(stored);
        // Without this check the resize below would lengthen the item with zeros instead of
        // dropping its padding.
        if (item.file_len > stored.size())
            return fail(error, "item \"" + item.name + "\" longer than its stored bytes");
        stored.resize(item.file_len);
        out = std::move(stored);
        return true;
    }
    bool after = (item.codec & codec_gzip_decode_after) != 0;
    // Exactly one of the two decode calls runs, undoing the order used in store: on the stored
    // bytes before inflating, or on the inflated bytes after it.
    if (!after) decode(stored);
    if (!gzip_decompress(stored, out, error)) return false;
    if (after) decode(out);
    // Inflated data carries no padding, so its length has to match exactly.
    if (out.size() != item.file_len) return fail(error, "inflated item \"" + item.name + "\" is not its file length");
    return true;
}

}  // namespace pkgtool
