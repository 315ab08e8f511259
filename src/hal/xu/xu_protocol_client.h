// The extension-unit protocol client: speaks the camera firmware's selector protocol over a
// raw transport. It keeps no state beside the transport and the capability record, so every
// operation goes to the camera; the capability record only informs callers.
#pragma once

#include <memory>

#include "hal/xu_client_i.h"
#include "hal/xu_transport_i.h"

namespace hal {

class xu_protocol_client final : public xu_client_i {
 public:
  xu_protocol_client(std::unique_ptr<xu::xu_transport_i> transport, const xu_capabilities_s &capabilities);
  ~xu_protocol_client() override;

  xu_protocol_client(const xu_protocol_client &) = delete;
  xu_protocol_client &operator=(const xu_protocol_client &) = delete;

  bool is_ready() const override;
  xu_capabilities_s capabilities() const override;

  bool set_feature(xu_feature_id_e feature, bool on) override;
  bool get_feature(xu_feature_id_e feature, bool *on) override;
  bool set_portrait_screen(portrait_screen_mode_e mode) override;
  bool get_portrait_screen(portrait_screen_mode_e *mode) override;
  bool set_follow_mode(follow_mode_e mode) override;
  bool get_follow_mode(follow_mode_e *mode) override;
  bool set_client_settings(client_settings_mode_e mode, int param) override;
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

 private:
  bool read(xu_selector_e selector, QByteArray &reply);
  bool write(xu_selector_e selector, const QByteArray &payload);

  std::unique_ptr<xu::xu_transport_i> transport_;
  const xu_capabilities_s capabilities_;
};

}  // namespace hal
