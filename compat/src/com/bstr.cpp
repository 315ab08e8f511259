// BSTR: the characters are preceded by their length in bytes (a 32-bit word) and followed by a
// zero character, so a BSTR is a valid C string and knows its length, embedded zeros included.
#include <oleauto.h>

#include <cstdlib>
#include <cstring>

namespace {

// The block starts 8 bytes before the text: 4 unused bytes keep the text 8-byte aligned, then
// the length word.
constexpr size_t prefix = 8;

uint32_t *length_word(BSTR text) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(text) - sizeof(uint32_t));
}

}  // namespace

extern "C" BSTR STDAPICALLTYPE SysAllocStringLen(const OLECHAR *strIn, UINT ui) {
  uint64_t bytes = uint64_t(ui) * sizeof(OLECHAR);
  if (bytes > 0xFFFFFFF0u) return nullptr;
  char *block = static_cast<char *>(malloc(prefix + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  BSTR text = reinterpret_cast<BSTR>(block + prefix);
  *length_word(text) = static_cast<uint32_t>(bytes);
  if (strIn) memcpy(text, strIn, bytes);
  text[ui] = 0;
  return text;
}

extern "C" BSTR STDAPICALLTYPE SysAllocString(const OLECHAR *psz) {
  if (!psz) return nullptr;
  UINT n = 0;
  while (psz[n]) ++n;
  return SysAllocStringLen(psz, n);
}

extern "C" void STDAPICALLTYPE SysFreeString(BSTR bstrString) {
  if (bstrString) free(reinterpret_cast<char *>(bstrString) - prefix);
}

extern "C" UINT STDAPICALLTYPE SysStringByteLen(BSTR bstr) { return bstr ? *length_word(bstr) : 0; }

extern "C" UINT STDAPICALLTYPE SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / sizeof(OLECHAR); }
