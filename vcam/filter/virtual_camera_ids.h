// Identity of the virtual camera filter: class identifier, names shown to DirectShow clients.
#pragma once

#include <guiddef.h>
#include <minwindef.h>

namespace platform::vcam {

// {8E14549B-DB61-4309-AFA1-3578E927E935}
inline constexpr GUID CLSID_VIRTUAL_CAM_FILTER = {
    0x8e14549b, 0xdb61, 0x4309, {0xaf, 0xa1, 0x35, 0x78, 0xe9, 0x27, 0xe9, 0x35}};
inline constexpr WCHAR FILTER_CLSID_STRING_W[] = u"{8E14549B-DB61-4309-AFA1-3578E927E935}";
inline constexpr WCHAR VIRTUAL_CAMERA_DISPLAY_NAME_W[] = u"Velk Virtual Camera";
inline constexpr WCHAR OUTPUT_PIN_NAME_W[] = u"Capture";

}  // namespace platform::vcam
