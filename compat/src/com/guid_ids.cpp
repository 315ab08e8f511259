// Identifiers of the platform's own interfaces, defined once for every program and module.
#include <objbase.h>
#include <oaidl.h>

#define COMPAT_OLE_IID(name, l) extern "C" const IID name = {l, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}

extern "C" const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

COMPAT_OLE_IID(IID_IUnknown, 0x00000000);
COMPAT_OLE_IID(IID_IClassFactory, 0x00000001);
COMPAT_OLE_IID(IID_IBindCtx, 0x0000000E);
COMPAT_OLE_IID(IID_IMoniker, 0x0000000F);
COMPAT_OLE_IID(IID_IEnumMoniker, 0x00000102);
COMPAT_OLE_IID(IID_IPersistStream, 0x00000109);
COMPAT_OLE_IID(IID_IPersist, 0x0000010C);

extern "C" const IID IID_IPropertyBag = {0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
extern "C" const IID IID_IErrorLog = {0x3127CA40, 0x446E, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
