/*
 * Packs a property set, id, flags and node number into one request record and passes it to
 * IKsControl. The query function and the HRESULT text serve the code that binds units.
 */
#include "platform/windows/controls/win_xu_transport_ks_request.h"

#include <cstring>

namespace win_dshow {

HRESULT ks_node_request(IKsControl *control, const GUID &set, ULONG id, ULONG flags, ULONG node, void *data, ULONG size,
                        ULONG *returned) {
  if (!control) return E_UNEXPECTED;
  KSP_NODE request;
  std::memset(&request, 0, sizeof request);
  request.Property.Set = set;
  request.Property.Id = id;
  request.Property.Flags = flags;
  request.NodeId = node;
  request.Reserved = 0;
  ULONG count = 0;
  // KSPROPERTY is the first member of KSP_NODE, which makes the cast valid; the size passed tells
  // the driver that a node number follows it.
  HRESULT hr = control->KsProperty(reinterpret_cast<PKSPROPERTY>(&request), sizeof request, data, size, &count);
  if (returned) *returned = count;
  return hr;
}

platform::basic_support_query basic_support_query_of(IKsControl *control) {
  if (!control) return {};
  // Captures the raw pointer without taking a reference, so the control must outlive the returned
  // function.
  return [control](const GUID &set, std::uint32_t id, std::uint32_t node) -> std::optional<std::uint32_t> {
    ULONG mask = 0;
    ULONG returned = 0;
    if (FAILED(ks_node_request(control, set, id, ks_basic_support_topology, node, &mask, sizeof mask, &returned)))
      return std::nullopt;
    return mask;
  };
}

QString format_hresult(HRESULT status) {
  // Made unsigned first, since failure codes are negative as HRESULTs.
  return QStringLiteral("0x%1").arg(static_cast<quint32>(status), 8, 16, QLatin1Char('0')).toUpper();
}

}  // namespace win_dshow
