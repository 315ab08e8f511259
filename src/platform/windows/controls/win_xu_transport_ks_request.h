// One kernel-streaming property request to a node of the capture filter (a KSP_NODE record of
// 32 bytes), and the basic-support query built on it that finds and probes extension units.
#pragma once

#include <cstdint>

#include <dshow.h>
#include <ks.h>
#include <ksproxy.h>

#include <QString>

#include "platform/usb/xu_unit_probe.h"

namespace win_dshow {

inline constexpr ULONG ks_get_topology = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;  // 0x10000001
inline constexpr ULONG ks_set_topology = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;  // 0x10000002
inline constexpr ULONG ks_basic_support_topology =
    KSPROPERTY_TYPE_BASICSUPPORT | KSPROPERTY_TYPE_TOPOLOGY;  // 0x10000200
static_assert(ks_basic_support_topology == platform::ks_basic_support_topology_flags);

HRESULT ks_node_request(IKsControl *control, const GUID &set, ULONG id, ULONG flags, ULONG node, void *data, ULONG size,
                        ULONG *returned);

// Basic support of {set, id, node} with a 4-byte answer; nothing when the request fails or
// there is no IKsControl.
platform::basic_support_query basic_support_query_of(IKsControl *control);

// "0x%1" with eight zero-filled hexadecimal digits, the whole text upper-cased: "0X80070490".
QString format_hresult(HRESULT status);

}  // namespace win_dshow
