// GUID texts through the COM calls.
#include <objbase.h>
#include <compat/guid_text.h>

#include <cstring>

namespace {
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and its terminating zero.
constexpr int guid_text_chars = 39;
}  // namespace

extern "C" int STDAPICALLTYPE StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  std::u16string text = compat::guid_to_wide_text(rguid);
  if (!lpsz || cchMax < static_cast<int>(text.size()) + 1) return 0;
  memcpy(lpsz, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
  return static_cast<int>(text.size()) + 1;
}

extern "C" HRESULT STDAPICALLTYPE StringFromCLSID(REFCLSID rclsid, LPOLESTR *lplpsz) {
  if (!lplpsz) return E_INVALIDARG;
  *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc(guid_text_chars * sizeof(OLECHAR)));
  if (!*lplpsz) return E_OUTOFMEMORY;
  StringFromGUID2(rclsid, *lplpsz, guid_text_chars);
  return S_OK;
}

namespace {

// Only the braced form is a class or interface identifier text here; a null text is GUID_NULL.
HRESULT parse_braced(LPCOLESTR text, GUID *out, HRESULT bad_text) {
  if (!out) return E_INVALIDARG;
  if (!text) {
    *out = GUID_NULL;
    return S_OK;
  }
  std::u16string_view view(text);
  if (view.size() != 38) return bad_text;
  std::optional<GUID> parsed = compat::guid_from_text(view);
  if (!parsed) return bad_text;
  *out = *parsed;
  return S_OK;
}

}  // namespace

extern "C" HRESULT STDAPICALLTYPE CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  return parse_braced(lpsz, pclsid, CO_E_CLASSSTRING);
}

extern "C" HRESULT STDAPICALLTYPE IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  return parse_braced(lpsz, lpiid, E_INVALIDARG);
}
