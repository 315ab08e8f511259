// Packs items into a " PK " package: header, string table (package name, then one name per
// item), item table and the stored (coded) item data, each at a 16-byte boundary.
#include "pkgtool_lib.h"

#include <pkgread_if.h>

#include <cstring>

namespace pkgtool {

namespace {

// Rounds up to the next multiple of 16: 0 stays 0, 1 gives 16, 16 stays 16 and 17 gives 32.
size_t align16(size_t n) {
    return (n + 15) / 16 * 16;
}

void pad16(bytes &data) {
    data.resize(align16(data.size()), 0);
}

// Codes in place and keeps the length, so sizes taken before and after agree.
void encode(codec_kind codec, bytes &data, uint32_t param) {
    if (codec == codec_kind::rotation)
        rot_encode(data.data(), data.size(), param);
    else
        sub_encode(data.data(), data.size(), param);
}

// Returns false so that a check can report and leave in one statement; error may be null.
bool fail(std::string *error, const std::string &why) {
    if (error) *error = why;
    return false;
}

// The stored bytes of one item, its codec word and its hash.
struct stored_item {
    bytes data;
    uint32_t codec = 0;
    uint32_t hash = 0;
};

// On each of its three paths the stored data ends up as whole 16-byte pieces, which keeps the next
// item's offset on a 16-byte boundary.
stored_item store(codec_kind codec, const item_spec &item) {
    stored_item out;
    uint32_t key = item.param & 0xF;
    if (!item.gzip) {
        // The file padded to whole 16-byte pieces, then coded.
        out.data = item.data;
        // The padding has to come before the coding, because the zero bytes are coded and hashed
        // along with the file.
        pad16(out.data);
        encode(codec, out.data, key);
        out.codec = key;
        out.hash = word_sum(out.data.data(), out.data.size());
        return out;
    }
    // A gzip item's hash covers the file as it lies on the device, padded to 16 bytes: plain,
    // or encoded when the inflated bytes are in encoded form.
    bytes padded = item.data;
    pad16(padded);
    out.codec = key | codec_gzip;
    if (item.gzip_decode_after) {
        // The reader inflates first and decodes second, so the file is coded before it is
        // compressed and the gzip stream itself stays uncoded. It is coded without padding here,
        // so that it inflates to exactly file_len bytes; the padded copy serves only the hash.
        bytes encoded = item.data;
        encode(codec, encoded, key);
        out.data = gzip_compress(encoded);
        pad16(out.data);
        out.codec |= codec_gzip_decode_after;
        encode(codec, padded, key);
        out.hash = word_sum(padded.data(), padded.size());
    } else {
        // Here the gzip stream is padded and then coded. After decoding, the zeros lie behind the
        // end of the stream, where inflating stops.
        out.data = gzip_compress(item.data);
        pad16(out.data);
        encode(codec, out.data, key);
        out.hash = word_sum(padded.data(), padded.size());
    }
    return out;
}

// Cuts the text to size - 1 bytes, so the field always ends in a zero.
void put_text(char *field, size_t size, const std::string &text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

// All checks come before out is first touched, so a failed build leaves it as it was.
bool build_package(const package_spec &spec, bytes &out, std::string *error) {
    if (spec.header_text.size() >= PKG_HDR_STRING_FIELD) return fail(error, "header text longer than 35 characters");
    if (spec.package_name.empty() || spec.package_name.size() >= PKG_NAME_TEXT_MAX)
        return fail(error, "package name empty or longer than 259 characters");
    // A reader takes the name up to its first zero byte, so the rest would be lost.
    if (spec.package_name.find('\0') != std::string::npos) return fail(error, "package name holds a zero byte");

    // String table: package name first, then one name per item.
    bytes strtab;
    // Returns where the text begins. With the package name fw at 0, an item boot lands at 3 and
    // the next name at 8.
    auto add_text = [&strtab](const std::string &text) {
        uint32_t offset = static_cast<uint32_t>(strtab.size());
        strtab.insert(strtab.end(), text.begin(), text.end());
        strtab.push_back(0);
        return offset;
    };
    uint32_t package_name_offset = add_text(spec.package_name);

    std::vector<pkg_item> records(spec.items.size());
    std::vector<stored_item> stored;
    uint64_t data_offset = 0;
    for (size_t i = 0; i < spec.items.size(); ++i) {
        const item_spec &item = spec.items[i];
        const std::string &table_name = item.table_name ? *item.table_name : item.name;
        if (item.name.empty() || item.name.size() >= PKG_ITEM_NAME_FIELD)
            return fail(error, "item name \"" + item.name + "\" empty or longer than 23 characters");
        if (table_name.empty() || table_name.size() >= PKG_NAME_TEXT_MAX || table_name.find('\0') != std::string::npos)
            return fail(error, "string-table name of \"" + item.name + "\" empty or too long");
        if (item.param > 0xF) return fail(error, "codec parameter of \"" + item.name + "\" above 15");
        // Names must be unique because recode_item looks an item up by name and takes the first
        // match.
        for (size_t j = 0; j < i; ++j)
            if (spec.items[j].name == item.name) return fail(error, "item \"" + item.name + "\" given twice");
        stored.push_back(store(spec.codec, item));
        pkg_item &record = records[i];
        std::memset(&record, 0, sizeof record);
        put_text(record.name, sizeof record.name, item.name);
        record.codec = stored.back().codec;
        record.hash = stored.back().hash;
        // The two lengths differ by padding or compression: a plain file of 20 bytes has file_len
        // 20 and item_len 32, and extract_item cuts it back to 20.
        record.file_len = item.data.size();
        record.item_len = stored.back().data.size();
        record.data_offset = data_offset;
        record.name_offset = add_text(table_name);
        data_offset += record.item_len;
    }

    pkg_header header;
    std::memset(&header, 0, sizeof header);
    std::memcpy(header.magic, PKG_MAGIC, sizeof(PKG_MAGIC));
    // The version bit is forced to match the codec, whatever the caller's version holds, since
    // extract_item picks its decoder by it.
    header.version =
        spec.codec == codec_kind::rotation ? (spec.version | version_rotcodec) : (spec.version & ~version_rotcodec);
    header.attr_a = spec.attr_a;
    header.attr_b = spec.attr_b;
    put_text(header.hdr_string, sizeof header.hdr_string, spec.header_text);
    header.pkg_name_offset = package_name_offset;
    header.section_cnt = static_cast<uint32_t>(spec.items.size());
    header.strtab_offset = PKG_HEADER_SIZE;
    header.strtab_len = static_cast<uint32_t>(strtab.size());
    header.str_cnt = header.section_cnt + 1;
    // With the 144-byte header and 20 bytes of strings, the item table starts at 176, the next
    // multiple of 16 after 164.
    header.item_table_offset = align16(PKG_HEADER_SIZE + strtab.size());
    header.data_base = align16(header.item_table_offset + records.size() * PKG_ITEM_SIZE);

    // Sized once for everything and filled with zeros, so the gaps between the parts are zero and
    // the copies below need no growth.
    out.assign(header.data_base + data_offset, 0);
    std::memcpy(out.data(), &header, sizeof header);
    std::memcpy(out.data() + header.strtab_offset, strtab.data(), strtab.size());
    if (!records.empty())
        std::memcpy(out.data() + header.item_table_offset, records.data(), records.size() * PKG_ITEM_SIZE);
    // An empty file stored without gzip has no bytes, and its data pointer may be null, which
    // memcpy must not be given.
    for (size_t i = 0; i < stored.size(); ++i)
        if (!stored[i].data.empty())
            std::memcpy(out.data() + header.data_base + records[i].data_offset, stored[i].data.data(),
                        stored[i].data.size());
    return true;
}

}  // namespace pkgtool
