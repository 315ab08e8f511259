/* OLE controls: property bags (declared with the automation types) and property pages. */
#pragma once
#include <unknwn.h>
#include <oaidl.h>

#ifdef __cplusplus
/* Property pages of an object (asked for by applications that show a settings dialog). */
DEFINE_GUID(IID_ISpecifyPropertyPages, 0xb196b28b, 0xbab4, 0x101a, 0xb6, 0x9c, 0x00, 0xaa, 0x00, 0x34, 0x1d, 0x07);
#endif
