// The burn engine's package items: JSON configuration, IMBR tables, the update list, boot stages
// and the key item.
#include "engine_items.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace pkgtool {

namespace {

// Lowercase and without padding: 64 becomes "0x40" and zero "0x0". The longest result,
// "0xffffffff", needs 11 bytes with its terminator.
std::string hex_text(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

bytes text_bytes(const std::string &text) {
    return bytes(text.begin(), text.end());
}

// Stores the low byte first on any host. The buffer is not grown, so the caller must have sized it
// to at least at + 4 bytes.
void put_u32(bytes &data, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void put_u16(bytes &data, size_t at, uint16_t value) {
    data[at] = static_cast<uint8_t>(value);
    data[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

// Builds the text by hand to keep the caller's order and one value per line. Nothing is escaped,
// so a quote or backslash in a name or value would break the JSON.
std::string json_text(const std::vector<json_section> &sections) {
    std::string out = "{\n";
    for (size_t s = 0; s < sections.size(); ++s) {
        out += "  \"" + sections[s].name + "\": {\n";
        const auto &values = sections[s].values;
        for (size_t i = 0; i < values.size(); ++i)
            out += "    \"" + values[i].first + "\": \"" + values[i].second + "\"" +
                   (i + 1 < values.size() ? ",\n" : "\n");
        // The comma depends on whether another section follows, since JSON allows none after the
        // last.
        out += std::string("  }") + (s + 1 < sections.size() ? ",\n" : "\n");
    }
    return out + "}\n";
}

item_spec plug_cfg_item(const key_values &map_keys) {
    json_section map{"map", {}};
    // The list is copied pair by pair, so a key given twice is also written twice.
    for (const auto &[key, value] : map_keys) map.values.emplace_back(key, hex_text(value));
    return data_item("plug_cfg", text_bytes(json_text({map})));
}

key_values plug_cfg_required_keys() {
    return {{"pol_xfer_len", 0x1000},       {"cfg_addr", 0x80000000},    {"pol_fin_addr", 0x80001000},
            {"pol_fin_magic", 0x504F4C46},  {"pom_xfer_len", 0x10000},   {"pot_para_addr", 0x80002000},
            {"pot_para_magic", 0x504F5446}, {"pod_dwn_addr", 0x80100000}};
}

item_spec param_cfg_item(const std::vector<param_section> &sections) {
    std::vector<json_section> json;
    for (const param_section &section : sections) {
        json_section out{section.name, {}};
        // Keys come from the position alone, so no index can be skipped: a caller who wants p20
        // must supply at least 21 values.
        for (size_t i = 0; i < section.values.size(); ++i)
            out.values.emplace_back("p" + std::to_string(i), hex_text(section.values[i]));
        json.push_back(out);
    }
    return data_item("param_cfg", text_bytes(json_text(json)));
}

param_section opt_section(uint32_t product_word, uint32_t dump_selector, uint32_t no_userdata_word,
                          uint32_t dram_setup) {
    return {"OPT", {0, 0, product_word, dump_selector, no_userdata_word, dram_setup, 0, 0}};
}

// Record layout: CRC at 0, marker at 4, the extended flag at 8, then 32-byte entries from byte 12.
// Fifteen entries end at 492, inside the first 512 bytes.
bytes imbr_record(const imbr_table &table) {
    const size_t size = table.extended ? 1024 : 512;
    const size_t entries = table.extended ? 31 : 15;
    // Checked before anything is written, because a further entry would run past the end of the
    // record.
    if (table.parts.size() > entries) throw std::invalid_argument("more partitions than the record holds");
    bytes record(size, 0);
    std::memcpy(record.data() + 4, "IMBR", 4);
    record[8] = table.extended ? 1 : 0;
    for (size_t i = 0; i < table.parts.size(); ++i) {
        const imbr_part &part = table.parts[i];
        // The name starts at byte 1 of its entry and the flags at byte 12, so 11 characters just
        // fit, with no zero after them.
        if (part.name.size() > 11) throw std::invalid_argument("partition name longer than 11 characters");
        // Entry 15 would start at 492 and cross the 512-byte boundary, so the second run begins at
        // 512 instead. Entry 30 then starts at 992 and ends exactly at 1024.
        size_t at = i < 15 ? 12 + i * 32 : 512 + (i - 15) * 32;
        record[at] = part.in_use;
        std::memcpy(record.data() + at + 1, part.name.data(), part.name.size());
        put_u32(record, at + 12, part.flags);
        put_u32(record, at + 16, part.start);
        put_u32(record, at + 24, part.length);
    }
    // Comes last because the CRC covers everything after its own four bytes; a field changed later
    // would make it wrong.
    put_u32(record, 0, crc32(record.data() + 4, size - 4));
    return record;
}

bytes imbr_file(const imbr_table &table) {
    bytes record = imbr_record(table);
    // Either way the file is 2048 bytes long: 4 × 512 or 2 × 1024.
    const int copies = table.extended ? 2 : 4;
    bytes file;
    for (int i = 0; i < copies; ++i) file.insert(file.end(), record.begin(), record.end());
    return file;
}

item_spec imbr_item(const std::string &name, const imbr_table &table) {
    return data_item(name, imbr_file(table));
}

item_spec update_cfg_item(const std::vector<std::pair<std::string, uint32_t>> &entries) {
    json_section update{"update", {}};
    // Values are decimal here, unlike the hexadecimal of the other configuration items.
    for (const auto &[name, value] : entries) update.values.emplace_back(name, std::to_string(value));
    return data_item("update_cfg_item", text_bytes(json_text({update})));
}

item_spec data_item(const std::string &name, const bytes &data, uint32_t param) {
    item_spec item;
    item.name = name;
    item.data = data;
    item.param = param;
    return item;
}

bool tailgon_item(const package_spec &inner, item_spec &out, std::string *error) {
    bytes package;
    // On failure out keeps its former content and the reason is left to build_package.
    if (!build_package(inner, package, error)) return false;
    out = data_item("tailgon_item", package);
    return true;
}

item_spec prevoke_key_item(const bytes &key_der, uint16_t sector, uint16_t length, size_t item_size) {
    // The last field occupies bytes 80 and 81, so 82 bytes is the least that holds both pairs of
    // fields.
    bytes data(std::max<size_t>(item_size, 82), 0);
    put_u16(data, 76, sector);
    put_u16(data, 80, length);
    // Sector and length are stored a second time, at 64 and 68. The length is written as given and
    // need not match the key's real size.
    put_u16(data, 64, sector);
    put_u16(data, 68, length);
    size_t at = static_cast<size_t>(sector) * 512;
    // Bytes that do not fit are dropped: with sector 1 and 600 bytes, only the first 88 key bytes
    // are stored. Sector 0 puts the key over the fields written above.
    for (size_t i = 0; i < key_der.size() && at + i < data.size(); ++i) data[at + i] = key_der[i];
    return data_item("prevoke_item", data);
}

}  // namespace pkgtool
