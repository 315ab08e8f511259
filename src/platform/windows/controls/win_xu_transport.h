// The raw transport of the vendor extension unit on Windows: one controller bound to one unit of
// the camera's capture filter, moving whole payloads per selector.
#pragma once

#include <memory>

#include <dshow.h>

#include "platform/usb/xu_unit.h"
#include "hal/xu_transport_i.h"
#include "platform/windows/controls/win_xu_transport_controller.h"

namespace win_dshow {

class win_xu_transport final : public hal::xu::xu_transport_i {
 public:
  win_xu_transport() = default;
  ~win_xu_transport() override;

  bool bind(IBaseFilter *filter, const platform::xu_unit_s &unit);

  bool is_bound() const override;
  bool read(std::uint8_t selector, QByteArray &out) override;
  bool write(std::uint8_t selector, const QByteArray &data) override;

 private:
  std::unique_ptr<uvc_xu_controller> controller_;
  GUID guid_{};
  bool bound_ = false;
};

}  // namespace win_dshow
