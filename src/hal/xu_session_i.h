// The part of an extension-unit client that says whether it can be used at all.
#pragma once

#include "hal/xu_types.h"

namespace hal {

class xu_session_i {
 public:
  virtual ~xu_session_i() = default;

  virtual bool is_ready() const = 0;
  virtual xu_capabilities_s capabilities() const { return {}; }
};

}  // namespace hal
