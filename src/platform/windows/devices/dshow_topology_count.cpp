// Topology count of a capture filter. Each connection record (four 32-bit values: from-node,
// from-node pin, to-node, to-node pin) is read as if it were a GUID and checked against the node
// types; in effect every connection that starts at a node counts, and one that starts at one of
// the filter's own pins (from-node 0xFFFFFFFF) does not. A USB camera with a processing unit and
// extension units behind its camera terminal thereby counts more than one.
#include "platform/windows/devices/dshow_device_enumerator.h"
#include "platform/windows/devices/dshow_directshow_extras.h"

#include <cstring>

namespace platform {

namespace {

// KSNODETYPE_DEV_SPECIFIC as this count has always compared it.
constexpr GUID extension_node_type = {0x941C7AC0, 0xA985, 0x11D1, {0xAB, 0x06, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// The eight video node types {DFF229E1..E8-F70F-11D0-B917-00A0C9223196}.
bool is_video_node_type(const GUID &guid) {
  GUID probe = {0xDFF229E1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
  for (uint32_t last = 0xDFF229E1; last <= 0xDFF229E8; ++last) {
    probe.Data1 = last;
    if (IsEqualGUID(probe, guid)) return true;
  }
  return false;
}

bool counts(const unsigned char (&record)[16]) {
  GUID as_guid;
  memcpy(&as_guid, record, sizeof as_guid);
  if (IsEqualGUID(as_guid, extension_node_type)) return true;
  uint32_t first = 0;
  memcpy(&first, record, sizeof first);
  uint16_t last = 0;
  memcpy(&last, record + 14, sizeof last);
  return !is_video_node_type(as_guid) && first != 0xFFFFFFFFu && last != 0xFFFF;
}

}  // namespace

int topology_count_of_filter(IBaseFilter *filter) {
  if (!filter) return 0;
  auto topology = win_com::query_interface<IKsTopologyInfo>(filter, IID_IKsTopologyInfo);
  if (!topology) return 0;
  DWORD connections = 0;
  int count = 0;
  if (SUCCEEDED(topology->get_NumConnections(&connections))) {
    for (DWORD index = 0; index < connections; ++index) {
      unsigned char record[16] = {};
      static_assert(sizeof(record) == sizeof(KSTOPOLOGY_CONNECTION));
      if (FAILED(topology->get_ConnectionInfo(index, reinterpret_cast<KSTOPOLOGY_CONNECTION *>(record)))) continue;
      if (counts(record)) ++count;
    }
  }
  return count;
}

}  // namespace platform
