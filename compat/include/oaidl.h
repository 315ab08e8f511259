/* OLE automation data: VARIANT, and the property bag that carries device properties. */
#pragma once
#include <unknwn.h>

#ifdef __cplusplus
struct IDispatch;
struct IErrorLog;
typedef struct tagEXCEPINFO EXCEPINFO;

/* The platform's layout: a 16-bit type tag, three reserved words, then the value (16 bytes in
   all on 32-bit, 24 on 64-bit because of the two-pointer record member). The members are reached
   without naming the nested unions (v.vt, v.bstrVal), as platform code writes them. */
typedef struct tagVARIANT {
  __extension__ union {
    __extension__ struct {
      VARTYPE vt;
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      __extension__ union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown *punkVal;
        IDispatch *pdispVal;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        BSTR *pbstrVal;
        LONG *plVal;
        PVOID byref;
        struct {
          PVOID pvRecord;
          PVOID pRecInfo;
        } record;
      };
    };
  };
} VARIANT, VARIANTARG;
typedef VARIANT *LPVARIANT;
static_assert(sizeof(VARIANT) == (sizeof(void *) == 8 ? 24 : 16), "VARIANT keeps the platform's size");

extern "C" const IID IID_IPropertyBag;
extern "C" const IID IID_IErrorLog;

struct IErrorLog : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddError(LPCOLESTR pszPropName, EXCEPINFO *pExcepInfo) = 0;
};

struct IPropertyBag : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Read(LPCOLESTR pszPropName, VARIANT *pVar, IErrorLog *pErrorLog) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(LPCOLESTR pszPropName, VARIANT *pVar) = 0;
};
#endif
