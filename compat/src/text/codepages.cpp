// Code pages: the machine's ANSI and OEM code page and conversion to and from UTF-16. The
// tables come from the C library's iconv; what the platform defines differently is kept here:
// the five bytes that 1252 leaves undefined map to the control characters of the same value.
#include "internal.h"

#include <stringapiset.h>
#include <iconv.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

UINT machine_acp() {
  const char *setting = getenv("COMPAT_ACP");
  return setting && strcmp(setting, "936") == 0 ? 936 : 1252;
}

UINT machine_oemcp() { return machine_acp() == 936 ? 936 : 437; }

// The code page a caller's value stands for, or 0 when it is not offered.
UINT resolve(UINT code_page) {
  switch (code_page) {
    case CP_ACP:
    case CP_THREAD_ACP: return machine_acp();
    case CP_OEMCP: return machine_oemcp();
    case 437:
    case 936:
    case 1252:
    case CP_UTF8: return code_page;
    default: return 0;
  }
}

class converter {
 public:
  converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
  ~converter() {
    if (ok()) iconv_close(cd_);
  }
  converter(const converter &) = delete;
  converter &operator=(const converter &) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts until the input ends or cannot be converted; returns 0 or the reason it stopped
  // (EILSEQ, EINVAL) with `in` at the input it could not take.
  int run(const char *&in, size_t &left, std::string &out) {
    char chunk[512];
    while (left > 0) {
      char *source = const_cast<char *>(in);
      char *target = chunk;
      size_t room = sizeof chunk;
      size_t result = iconv(cd_, &source, &left, &target, &room);
      int err = result == static_cast<size_t>(-1) ? errno : 0;
      in = source;
      out.append(chunk, sizeof chunk - room);
      if (err == E2BIG) continue;
      if (err) return err;
    }
    return 0;
  }

 private:
  iconv_t cd_;
};

const char *iconv_name(UINT code_page) {
  switch (code_page) {
    case 437: return "CP437";
    case 936: return "CP936";
    case 1252: return "CP1252";
    default: return "UTF-8";
  }
}

std::string to_utf16le_bytes(const char16_t *text, size_t length) {
  std::string bytes(length * 2, '\0');
  for (size_t i = 0; i < length; ++i) {
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return bytes;
}

std::u16string from_utf16le_bytes(const std::string &bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  return text;
}

struct single_byte_page {
  char16_t to_unicode[256];
  std::unordered_map<char16_t, unsigned char> from_unicode;
};

single_byte_page build_single_byte(UINT code_page) {
  single_byte_page page{};
  converter decode("UTF-16LE", iconv_name(code_page));
  for (int b = 0; b < 256; ++b) {
    char byte = static_cast<char>(b);
    const char *in = &byte;
    size_t left = 1;
    std::string out;
    std::u16string unit = decode.ok() && decode.run(in, left, out) == 0 ? from_utf16le_bytes(out) : u"";
    page.to_unicode[b] = unit.size() == 1 ? unit[0] : static_cast<char16_t>(b);
    page.from_unicode.emplace(page.to_unicode[b], static_cast<unsigned char>(b));
  }
  return page;
}

const single_byte_page *single_byte(UINT code_page) {
  static const single_byte_page cp1252 = build_single_byte(1252);
  static const single_byte_page cp437 = build_single_byte(437);
  if (code_page == 1252) return &cp1252;
  if (code_page == 437) return &cp437;
  return nullptr;
}

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

struct decoded {
  std::u16string text;
  bool invalid = false;
};

decoded decode(UINT code_page, const char *in, size_t length) {
  decoded result;
  if (const single_byte_page *page = single_byte(code_page)) {
    for (size_t i = 0; i < length; ++i) result.text += page->to_unicode[static_cast<unsigned char>(in[i])];
    return result;
  }
  // What stands for input that is not a character of the code page.
  const char16_t replacement = code_page == CP_UTF8 ? u'\uFFFD' : u'?';
  converter conv("UTF-16LE", iconv_name(code_page));
  if (!conv.ok()) {
    result.invalid = true;
    return result;
  }
  std::string bytes;
  size_t left = length;
  while (left > 0) {
    if (conv.run(in, left, bytes) == 0) break;
    result.invalid = true;
    bytes += static_cast<char>(replacement & 0xFF);
    bytes += static_cast<char>(replacement >> 8);
    ++in;
    --left;
  }
  result.text = from_utf16le_bytes(bytes);
  return result;
}

struct encoded {
  std::string text;
  bool used_default = false;
  bool invalid = false;
};

encoded encode(UINT code_page, const char16_t *in, size_t length, const std::string &default_char) {
  encoded result;
  if (const single_byte_page *page = single_byte(code_page)) {
    for (size_t i = 0; i < length; ++i) {
      auto found = page->from_unicode.find(in[i]);
      if (found != page->from_unicode.end()) {
        result.text += static_cast<char>(found->second);
        continue;
      }
      if (is_high_surrogate(in[i]) && i + 1 < length && is_low_surrogate(in[i + 1]))
        ++i;
      else if (is_high_surrogate(in[i]) || is_low_surrogate(in[i]))
        result.invalid = true;
      result.text += default_char;
      result.used_default = true;
    }
    return result;
  }
  converter conv(iconv_name(code_page), "UTF-16LE");
  if (!conv.ok()) {
    result.invalid = true;
    return result;
  }
  std::string bytes = to_utf16le_bytes(in, length);
  const char *start = bytes.data();
  const char *at = start;
  size_t left = bytes.size();
  while (left > 0) {
    if (conv.run(at, left, result.text) == 0) break;
    size_t unit = static_cast<size_t>(at - start) / 2;
    size_t skip = 1;
    if (is_high_surrogate(in[unit]) && unit + 1 < length && is_low_surrogate(in[unit + 1])) {
      skip = 2;  // a character the code page lacks
    } else if (is_high_surrogate(in[unit]) || is_low_surrogate(in[unit])) {
      result.invalid = true;  // half of a surrogate pair
    }
    if (code_page == CP_UTF8) {
      result.text += "\xEF\xBF\xBD";
    } else {
      result.text += default_char;
      result.used_default = true;
    }
    at += 2 * skip;
    left -= 2 * skip;
  }
  return result;
}

int fail(DWORD code) {
  SetLastError(code);
  return 0;
}

// Hands the result over with the platform's size rules.
template <typename Char>
int deliver(const std::basic_string<Char> &text, Char *target, int target_size) {
  if (text.size() > static_cast<size_t>(INT_MAX)) return fail(ERROR_INVALID_PARAMETER);
  int needed = static_cast<int>(text.size());
  if (target_size == 0) return needed;
  if (needed > target_size) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::char_traits<Char>::copy(target, text.data(), text.size());
  return needed;
}

}  // namespace

extern "C" UINT WINAPI GetACP(void) { return machine_acp(); }

extern "C" UINT WINAPI GetOEMCP(void) { return machine_oemcp(); }

extern "C" int WINAPI MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_length, LPWSTR target,
                                          int target_size) {
  if (!source || source_length == 0 || source_length < -1 || target_size < 0 || (target_size > 0 && !target) ||
      (target && static_cast<const void *>(target) == static_cast<const void *>(source)))
    return fail(ERROR_INVALID_PARAMETER);
  UINT page = resolve(code_page);
  if (!page) return fail(ERROR_INVALID_PARAMETER);
  DWORD allowed =
      page == CP_UTF8 ? MB_ERR_INVALID_CHARS : MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
  if ((flags & ~allowed) || ((flags & MB_PRECOMPOSED) && (flags & MB_COMPOSITE))) return fail(ERROR_INVALID_FLAGS);
  size_t length = source_length == -1 ? strlen(source) + 1 : static_cast<size_t>(source_length);
  decoded result = decode(page, source, length);
  if (result.invalid && (flags & MB_ERR_INVALID_CHARS)) return fail(ERROR_NO_UNICODE_TRANSLATION);
  return deliver(result.text, target, target_size);
}

extern "C" int WINAPI WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_length, LPSTR target,
                                          int target_size, LPCSTR default_char, LPBOOL used_default_char) {
  if (!source || source_length == 0 || source_length < -1 || target_size < 0 || (target_size > 0 && !target) ||
      (target && static_cast<const void *>(target) == static_cast<const void *>(source)))
    return fail(ERROR_INVALID_PARAMETER);
  UINT page = resolve(code_page);
  if (!page) return fail(ERROR_INVALID_PARAMETER);
  std::string fallback = "?";
  if (page == CP_UTF8) {
    if (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) return fail(ERROR_INVALID_FLAGS);
    if (default_char || used_default_char) return fail(ERROR_INVALID_PARAMETER);
  } else {
    DWORD allowed = WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;
    if (flags & ~allowed) return fail(ERROR_INVALID_FLAGS);
    if (default_char && *default_char) {
      bool lead = page == 936 && static_cast<unsigned char>(default_char[0]) >= 0x81 && default_char[1];
      fallback = std::string(1, default_char[0]);
      if (lead) fallback += default_char[1];
    }
  }
  size_t length = 0;
  if (source_length == -1) {
    while (source[length]) ++length;
    ++length;
  } else {
    length = static_cast<size_t>(source_length);
  }
  encoded result = encode(page, source, length, fallback);
  if (result.invalid && (flags & WC_ERR_INVALID_CHARS)) return fail(ERROR_NO_UNICODE_TRANSLATION);
  if (used_default_char) *used_default_char = result.used_default ? TRUE : FALSE;
  return deliver(result.text, target, target_size);
}
