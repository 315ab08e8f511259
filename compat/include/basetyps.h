/* The macros that COM interfaces and their implementations are written with. */
#pragma once
#include <minwindef.h>

#ifndef interface
#define interface struct
#endif

#define PURE = 0
#define THIS_
#define THIS void
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODV(method) virtual HRESULT STDMETHODVCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define STDMETHODVCALLTYPE
#define DECLARE_INTERFACE(iface) interface iface
#define DECLARE_INTERFACE_(iface, base) interface iface : public base

#define STDAPI COMPAT_EXTERN_C HRESULT STDAPICALLTYPE
#define STDAPI_(type) COMPAT_EXTERN_C type STDAPICALLTYPE
#define STDAPIV COMPAT_EXTERN_C HRESULT STDAPIVCALLTYPE
#define STDAPIVCALLTYPE
#define WINOLEAPI STDAPI
#define WINOLEAPI_(type) STDAPI_(type)
#define WINOLEAUTAPI STDAPI
#define WINOLEAUTAPI_(type) STDAPI_(type)

#define MIDL_INTERFACE(x) struct
#define EXTERN_C COMPAT_EXTERN_C
