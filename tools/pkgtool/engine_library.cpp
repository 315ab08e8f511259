/*
 * Wraps the engine library's bytes in a package item under a fixed name; an unreadable or empty
 * file is refused and leaves the caller's item unchanged.
 */
#include "engine_library.h"

namespace pkgtool {

item_spec engine_item(const bytes &library) {
    item_spec item;
    item.name = engine_item_name;
    item.data = library;
    return item;
}

bool engine_item_from_file(const std::string &path, item_spec &item, std::string *error) {
    bytes library;
    if (!read_file(path, library) || library.empty()) {
        if (error) *error = "cannot read the engine library " + path;
        return false;
    }
    item = engine_item(library);
    return true;
}

}  // namespace pkgtool
