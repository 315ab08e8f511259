/* Classes that the platform itself serves (the system device enumerator, the filter mapper, ...):
   compat's implementation of such a class registers its class-object function here, and
   CoGetClassObject/CoCreateInstance find it before they look in the registry. Not a platform
   header. */
#pragma once
#include <objbase.h>

COMPAT_BEGIN_C

typedef HRESULT (*compat_get_class_object_fn)(REFCLSID rclsid, REFIID riid, LPVOID *ppv);

/* Registers (or, with a null function, removes) a built-in class for the whole process. */
void compat_com_register_class(const CLSID *clsid, compat_get_class_object_fn get_class_object);

COMPAT_END_C
