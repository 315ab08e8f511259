// The burn engine as a package item: the built engine library, stored under the item name the
// burning tool's extractor takes it out by ("dorvat").
#pragma once

#include "pkgtool_lib.h"

#include <string>

namespace pkgtool {

inline constexpr const char *engine_item_name = "dorvat";

// The item holding the library's bytes as they are.
item_spec engine_item(const bytes &library);
// The item from a library file (the build's dorvat.dll); false and a reason when it cannot be read
// or is empty.
bool engine_item_from_file(const std::string &path, item_spec &item, std::string *error);

}  // namespace pkgtool
