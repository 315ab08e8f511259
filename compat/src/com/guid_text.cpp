// GUID <-> text in the platform's registry form.
#include <compat/guid_text.h>

namespace compat {

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

template <typename Char>
std::basic_string<Char> format(const GUID &g) {
  // Byte order of the text: Data1, Data2, Data3 as numbers, then the eight bytes as stored.
  std::basic_string<Char> out;
  out.reserve(38);
  auto put = [&out](uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
      out += static_cast<Char>(hex_digits[(value >> shift) & 0xF]);
  };
  out += Char('{');
  put(g.Data1, 8);
  out += Char('-');
  put(g.Data2, 4);
  out += Char('-');
  put(g.Data3, 4);
  out += Char('-');
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  out += Char('-');
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  out += Char('}');
  return out;
}

int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

template <typename Char>
std::optional<GUID> parse(std::basic_string_view<Char> text) {
  if (text.size() == 38) {
    if (text.front() != Char('{') || text.back() != Char('}')) return std::nullopt;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  // Positions of the dashes in "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
  uint8_t bytes[16];
  size_t n = 0;
  for (size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != Char('-')) return std::nullopt;
      ++i;
      continue;
    }
    int high = hex_value(static_cast<char32_t>(text[i]));
    int low = hex_value(static_cast<char32_t>(text[i + 1]));
    if (high < 0 || low < 0) return std::nullopt;
    bytes[n++] = static_cast<uint8_t>(high << 4 | low);
    i += 2;
  }
  GUID g;
  g.Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  g.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  g.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  return g;
}

}  // namespace

std::string guid_to_text(const GUID &guid) { return format<char>(guid); }
std::u16string guid_to_wide_text(const GUID &guid) { return format<char16_t>(guid); }
std::optional<GUID> guid_from_text(std::string_view text) { return parse(text); }
std::optional<GUID> guid_from_text(std::u16string_view text) { return parse(text); }

}  // namespace compat
