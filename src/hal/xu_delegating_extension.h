// The extension of a device session: holds the extension-unit client of the camera and
// forwards to it. Without a client every operation fails.
#pragma once

#include <memory>

#include "hal/uvc_extension_i.h"

namespace hal {

class xu_delegating_extension final : public uvc_extension_i {
 public:
  xu_delegating_extension();
  ~xu_delegating_extension() override;

  xu_delegating_extension(const xu_delegating_extension &) = delete;
  xu_delegating_extension &operator=(const xu_delegating_extension &) = delete;

  bool attach(uvc_control_i *control, std::unique_ptr<xu_client_i> &&client) override;
  void detach() override;
  bool is_ready() const override;
  bool reserved_query_1() const override;
  bool reserved_query_2() const override;
  bool set_toggle_by_code(int code, bool on) override;
  bool any_control_supported() const override;
  xu_capabilities_s capabilities() const override;
  xu_client_i *xu_client() const override;
  bool get_client_settings_status(client_settings_status_s *status) override;
  bool set_ai(bool on) override;
  bool get_ai(bool *on) override;
  bool set_hdr(bool on) override;
  bool get_hdr(bool *on) override;
  bool set_auto_framing(bool on) override;
  bool get_auto_framing(bool *on) override;
  bool set_face_tracking(bool on) override;
  bool get_face_tracking(bool *on) override;
  bool set_white_board(bool on) override;
  bool get_white_board(bool *on) override;
  bool set_face_ae(bool on) override;
  bool get_face_ae(bool *on) override;
  bool set_beauty(bool on) override;
  bool get_beauty(bool *on) override;
  bool set_portrait_screen(portrait_screen_mode_e mode) override;
  bool get_portrait_screen(portrait_screen_mode_e *mode) override;
  bool set_follow_mode(follow_mode_e mode) override;
  bool get_follow_mode(follow_mode_e *mode) override;

  // The control the extension was last attached to; not owned.
  uvc_control_i *control() const { return control_; }

 private:
  uvc_control_i *control_ = nullptr;
  std::unique_ptr<xu_client_i> client_;
};

}  // namespace hal
