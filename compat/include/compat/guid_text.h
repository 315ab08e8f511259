/* GUID texts for compat's own files: the "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" form that the
   platform's StringFromGUID2 writes (upper case, with braces). Not a platform header. */
#pragma once
#include <guiddef.h>

#ifdef __cplusplus
#include <optional>
#include <string>
#include <string_view>

namespace compat {

// "{8E14549B-DB61-4309-AFA1-3578E927E935}": 38 characters, braces, upper-case hexadecimal.
std::string guid_to_text(const GUID &guid);
std::u16string guid_to_wide_text(const GUID &guid);

// Reads a GUID text in either letter case, with braces or as the bare 36 characters. Anything
// else (other lengths, misplaced dashes, non-hex digits, one brace only) gives nothing.
std::optional<GUID> guid_from_text(std::string_view text);
std::optional<GUID> guid_from_text(std::u16string_view text);

}  // namespace compat
#endif
