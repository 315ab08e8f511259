// The device session's view of a camera's vendor extension: attached to the session's UVC
// control, it holds the extension-unit client and offers its operations.
#pragma once

#include <memory>

#include "hal/uvc_control_i.h"
#include "hal/xu_client_i.h"
#include "hal/xu_types.h"

namespace hal {

class uvc_extension_i {
 public:
  virtual ~uvc_extension_i() = default;

  // Takes the client over only when a control is given; otherwise the client stays with the
  // caller. True when the attached client is ready.
  virtual bool attach(uvc_control_i *control, std::unique_ptr<xu_client_i> &&client) = 0;
  virtual void detach() = 0;
  virtual bool is_ready() const = 0;
  virtual bool reserved_query_1() const = 0;
  virtual bool reserved_query_2() const = 0;
  virtual bool set_toggle_by_code(int code, bool on) = 0;
  virtual bool any_control_supported() const = 0;
  virtual xu_capabilities_s capabilities() const = 0;
  // The owned client, not handed over.
  virtual xu_client_i *xu_client() const { return nullptr; }
  virtual bool get_client_settings_status(client_settings_status_s *status) = 0;
  virtual bool set_ai(bool on) = 0;
  virtual bool get_ai(bool *on) = 0;
  virtual bool set_hdr(bool on) = 0;
  virtual bool get_hdr(bool *on) = 0;
  virtual bool set_auto_framing(bool on) = 0;
  virtual bool get_auto_framing(bool *on) = 0;
  virtual bool set_face_tracking(bool on) = 0;
  virtual bool get_face_tracking(bool *on) = 0;
  virtual bool set_white_board(bool on) = 0;
  virtual bool get_white_board(bool *on) = 0;
  virtual bool set_face_ae(bool on) = 0;
  virtual bool get_face_ae(bool *on) = 0;
  virtual bool set_beauty(bool on) = 0;
  virtual bool get_beauty(bool *on) = 0;
  virtual bool set_portrait_screen(portrait_screen_mode_e mode) = 0;
  virtual bool get_portrait_screen(portrait_screen_mode_e *mode) = 0;
  virtual bool set_follow_mode(follow_mode_e mode) = 0;
  virtual bool get_follow_mode(follow_mode_e *mode) = 0;
};

}  // namespace hal
