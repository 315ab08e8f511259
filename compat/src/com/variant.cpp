// VARIANT lifetime: a cleared variant gives back what it owned (a string, an interface) and is
// empty again.
#include <oleauto.h>

extern "C" void STDAPICALLTYPE VariantInit(VARIANTARG *pvarg) {
  if (pvarg) pvarg->vt = VT_EMPTY;
}

extern "C" HRESULT STDAPICALLTYPE VariantClear(VARIANTARG *pvarg) {
  if (!pvarg) return E_INVALIDARG;
  VARTYPE type = pvarg->vt;
  // A reference owns nothing; arrays and records are not carried by this machine's variants.
  if (!(type & VT_BYREF)) {
    if (type & (VT_ARRAY | VT_VECTOR)) return DISP_E_BADVARTYPE;
    switch (type) {
      case VT_BSTR: SysFreeString(pvarg->bstrVal); break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        if (pvarg->punkVal) pvarg->punkVal->Release();
        break;
      case VT_EMPTY:
      case VT_NULL:
      case VT_I2:
      case VT_I4:
      case VT_R4:
      case VT_R8:
      case VT_CY:
      case VT_DATE:
      case VT_ERROR:
      case VT_BOOL:
      case VT_I1:
      case VT_UI1:
      case VT_UI2:
      case VT_UI4:
      case VT_I8:
      case VT_UI8:
      case VT_INT:
      case VT_UINT: break;
      default: return DISP_E_BADVARTYPE;
    }
  }
  pvarg->vt = VT_EMPTY;
  return S_OK;
}
