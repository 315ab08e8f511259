// The vendor extension-unit protocol as the application uses it. Every operation returns false
// on failure and then leaves its out-argument untouched.
#pragma once

#include "hal/xu_session_i.h"
#include "hal/xu_types.h"

namespace hal {

class xu_client_i : public xu_session_i {
 public:
  virtual bool set_feature(xu_feature_id_e feature, bool on) = 0;
  virtual bool get_feature(xu_feature_id_e feature, bool *on) = 0;
  virtual bool set_portrait_screen(portrait_screen_mode_e mode) = 0;
  virtual bool get_portrait_screen(portrait_screen_mode_e *mode) = 0;
  virtual bool set_follow_mode(follow_mode_e mode) = 0;
  virtual bool get_follow_mode(follow_mode_e *mode) = 0;
  virtual bool set_client_settings(client_settings_mode_e mode, int param) = 0;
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
};

}  // namespace hal
