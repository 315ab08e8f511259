// Kernel-streaming access to one extension-unit node of a camera's capture filter through
// IKsControl: finding the node that carries a unit's GUID, learning a control's payload length,
// reading and writing controls and asking which requests a control supports. Results are
// HRESULTs; failures are logged on Qt's log. Single-threaded (the device worker's).
#pragma once

#include <cstdint>

#include <dshow.h>
#include <ksproxy.h>

#include <QByteArray>

#include "com_guards.h"
#include "platform/usb/xu_unit.h"

namespace win_dshow {

class uvc_xu_controller {
 public:
  uvc_xu_controller() = default;
  ~uvc_xu_controller();
  uvc_xu_controller(const uvc_xu_controller &) = delete;
  uvc_xu_controller &operator=(const uvc_xu_controller &) = delete;

  HRESULT init(IBaseFilter *filter);
  HRESULT bind_unit(const platform::xu_unit_s &unit);

  HRESULT ProbeXUPropertyLength(const GUID &guid, std::uint8_t selector, ULONG flags, ULONG *length);
  HRESULT GetXUProperty(const GUID &guid, std::uint8_t selector, QByteArray &out);
  HRESULT GetXUProperty(const GUID &guid, std::uint8_t selector, void *buffer, ULONG size, ULONG *returned);
  HRESULT SetXUProperty(const GUID &guid, std::uint8_t selector, const QByteArray &data);
  HRESULT SetXUProperty(const GUID &guid, std::uint8_t selector, const void *buffer, ULONG length);
  HRESULT QueryXUSupport(const GUID &guid, std::uint8_t selector, ULONG *mask);

  bool is_initialised() const { return initialised_; }
  bool is_bound() const { return bound_; }
  bool has_ks_control() const { return static_cast<bool>(ks_control_); }
  std::int32_t node_id() const { return node_id_; }

 private:
  void release();
  bool addresses(const GUID &guid) const;

  win_com::com_ptr<IBaseFilter> filter_;
  win_com::com_ptr<IKsControl> ks_control_;
  std::int32_t node_id_ = -1;
  GUID guid_{};
  bool bound_ = false;
  bool initialised_ = false;
};

}  // namespace win_dshow
