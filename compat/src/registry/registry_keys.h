// The registry's key handles and operations, in UTF-16 as the platform keeps names and strings.
// The W and A entry points are thin layers over these.
#pragma once
#include "registry/registry_store.h"

#include <string_view>
#include <vector>

namespace compat::registry {

LONG open(HKEY parent, std::u16string_view sub, REGSAM access, HKEY *result);
LONG create(HKEY parent, std::u16string_view sub, REGSAM access, HKEY *result, DWORD *disposition);
LONG close(HKEY key);

LONG set_value(HKEY key, std::u16string_view name, DWORD type, const BYTE *data, DWORD size);
LONG get_value(HKEY key, std::u16string_view name, value *result);
LONG delete_value(HKEY key, std::u16string_view name);

LONG delete_key(HKEY parent, std::u16string_view sub);
// Deletes the subkey with everything below it; without a subkey, empties the key itself.
LONG delete_tree(HKEY parent, const std::u16string_view *sub);

// What a key holds: its subkeys' names in enumeration order and its values.
struct listing {
  std::vector<std::u16string> subkeys;
  std::vector<value> values;
};
// `needed` is the access right the caller's operation requires of the handle.
LONG list(HKEY key, REGSAM needed, listing *result);

}  // namespace compat::registry
