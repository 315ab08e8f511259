/* Self-registration of in-process servers. */
#pragma once
#include <objbase.h>

#ifdef __cplusplus
/* Exported like DllGetClassObject (see combaseapi.h). */
COMPAT_EXTERN_C __attribute__((visibility("default"))) HRESULT STDAPICALLTYPE DllRegisterServer(void);
COMPAT_EXTERN_C __attribute__((visibility("default"))) HRESULT STDAPICALLTYPE DllUnregisterServer(void);
#endif
