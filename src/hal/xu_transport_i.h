// Raw transport of the vendor extension unit: moves one control's whole payload to or from one
// selector of the bound unit. The platform layer implements it over kernel streaming.
//
// Contract that every implementation keeps, because the camera relies on it:
// - write() sends exactly the control's length: shorter data is extended with zero bytes,
//   longer data is cut after a warning (see hal/xu/xu_payload.h, fit_payload); when the length
//   cannot be learnt the data goes out as it is. Empty data is refused.
// - read() returns the control's whole payload, as long as the camera reports the control.
#pragma once

#include <cstdint>

#include <QByteArray>

namespace hal::xu {

class xu_transport_i {
 public:
  virtual ~xu_transport_i() = default;

  virtual bool is_bound() const = 0;
  virtual bool read(std::uint8_t selector, QByteArray &out) = 0;
  virtual bool write(std::uint8_t selector, const QByteArray &data) = 0;
};

}  // namespace hal::xu
