/* Kernel-streaming media declarations that camera code uses: the node type of vendor extension
   units and the property sets behind the UVC processing unit and camera terminal. */
#pragma once
#include <ks.h>

/* Node type of a device-specific (extension) unit in a filter's topology. */
DEFINE_GUID(KSNODETYPE_DEV_SPECIFIC, 0x941c7ac0, 0xc559, 0x11d0, 0x8a, 0x2b, 0x00, 0xa0, 0xc9, 0x25, 0x5a, 0xc1);
DEFINE_GUID(PROPSETID_VIDCAP_VIDEOPROCAMP, 0xc6e13360, 0x30ac, 0x11d0, 0xa1, 0x8c, 0x00, 0xa0, 0xc9, 0x11, 0x89, 0x56);
DEFINE_GUID(PROPSETID_VIDCAP_CAMERACONTROL, 0xc6e13370, 0x30ac, 0x11d0, 0xa1, 0x8c, 0x00, 0xa0, 0xc9, 0x11, 0x89, 0x56);

#define KSPROPERTY_VIDEOPROCAMP_POWERLINE_FREQUENCY 13
