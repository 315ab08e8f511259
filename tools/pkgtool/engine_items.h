// The burn engine's package items, made from plain descriptions so that every test builds its own
// packages: the chip's "plug_cfg" and "param_cfg" JSON, IMBR partition tables with their copies,
// the update list, boot-stage items (the inner package "tailgon_item"), and the public key inside
// "prevoke_item". Each maker returns an item_spec for package_spec::items; a new kind of item is
// one more function of this shape.
#pragma once

#include "pkgtool_lib.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pkgtool {

// {key, value} pairs in file order; values are written as "0x" hexadecimal JSON strings.
using key_values = std::vector<std::pair<std::string, uint32_t>>;

// A JSON object of sections, each an object of string values; text is written as given.
struct json_section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
};
std::string json_text(const std::vector<json_section> &sections);

// "plug_cfg": section "map" with the keys given (hexadecimal text).
item_spec plug_cfg_item(const key_values &map_keys);
// The eight keys the engine requires, with distinct test values, and then extra keys.
key_values plug_cfg_required_keys();

// "param_cfg": one section per record, keys "p0", "p1", ... in order.
struct param_section {
    std::string name;
    std::vector<uint32_t> values;
};
item_spec param_cfg_item(const std::vector<param_section> &sections);
// An "OPT" record of eight values with p2, p3, p4, p5 set as given.
param_section opt_section(uint32_t product_word, uint32_t dump_selector, uint32_t no_userdata_word = 0,
                          uint32_t dram_setup = 0);

// IMBR partition tables.
struct imbr_part {
    std::string name;    // at most 11 characters
    uint32_t flags = 0;  // bit 1 image in the package, bits 2..4 kind, bit 9 no user data
    uint32_t start = 0;  // 512-byte sectors
    uint32_t length = 0;
    uint8_t in_use = 1;
};
constexpr uint32_t imbr_kind(uint32_t kind) {
    return (kind & 7u) << 2;
}
struct imbr_table {
    bool extended = false;  // 1024-byte record with 31 entries, else 512 bytes with 15
    std::vector<imbr_part> parts;
};
// One record with its CRC (512 or 1024 bytes); a part beyond the record's entries is an error.
bytes imbr_record(const imbr_table &table);
// The table file: four copies of a 512-byte record or two of a 1024-byte record.
bytes imbr_file(const imbr_table &table);
item_spec imbr_item(const std::string &name, const imbr_table &table);

// "update_cfg_item": section "update" with one quoted decimal value per name, one per line.
item_spec update_cfg_item(const std::vector<std::pair<std::string, uint32_t>> &entries);

// A plain boot-stage or program item.
item_spec data_item(const std::string &name, const bytes &data, uint32_t param = 5);
// "tailgon_item": the inner package (unsigned) as the item's file.
bool tailgon_item(const package_spec &inner, item_spec &out, std::string *error);

// "prevoke_item" carrying a key at a chosen place, for tests of the key's checks: data of
// item_size bytes (at least 82) with the sector index at byte 76 and the length at byte 80, and
// key bytes written at sector * 512 as far as they fit.
item_spec prevoke_key_item(const bytes &key_der, uint16_t sector, uint16_t length, size_t item_size);

}  // namespace pkgtool
