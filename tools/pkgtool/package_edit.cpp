// Changes to a package made after it was built: an item's codec word with its stored bytes and
// hash, for packages whose items carry codec bits that build_package does not write.
#include "pkgtool_lib.h"

#include <pkgread_if.h>

#include <cstring>

namespace pkgtool {

bool recode_item(bytes &package, const std::string &name, uint32_t codec, std::string *error) {
    package_info info;
    if (!read_package(package, info, error)) return false;
    if ((info.version & version_rotcodec) == 0) {
        if (error) *error = "not a rotation-coded package";
        return false;
    }
    for (size_t i = 0; i < info.items.size(); ++i) {
        const item_info &item = info.items[i];
        if (item.name != name) continue;
        if ((item.codec & codec_gzip) != 0 && (item.codec & 0x1E0) == 0) {
            if (error) *error = "item \"" + name + "\" is stored gzip-compressed";
            return false;
        }
        uint8_t *stored = package.data() + info.data_base + item.data_offset;
        rot_decode(stored, item.item_len, item.codec);
        rot_encode(stored, item.item_len, codec);
        pkg_header header;
        std::memcpy(&header, package.data(), sizeof header);
        uint8_t *record = package.data() + header.item_table_offset + i * PKG_ITEM_SIZE;
        const uint32_t hash = word_sum(stored, item.item_len);
        std::memcpy(record + offsetof(pkg_item, codec), &codec, sizeof codec);
        std::memcpy(record + offsetof(pkg_item, hash), &hash, sizeof hash);
        return true;
    }
    if (error) *error = "no item \"" + name + "\"";
    return false;
}

}  // namespace pkgtool
