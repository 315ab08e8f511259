#include "hal/xu_delegating_extension.h"

namespace hal {

namespace {
// The one toggle code the extension understands: the AI switch.
constexpr int ai_toggle_code = 16;
}  // namespace

xu_delegating_extension::xu_delegating_extension() = default;

xu_delegating_extension::~xu_delegating_extension() { detach(); }

bool xu_delegating_extension::attach(uvc_control_i *control, std::unique_ptr<xu_client_i> &&client) {
  detach();
  control_ = control;
  if (!control) return false;
  client_ = std::move(client);
  return client_ && client_->is_ready();
}

void xu_delegating_extension::detach() {
  client_.reset();
  control_ = nullptr;
}

bool xu_delegating_extension::is_ready() const { return client_ && client_->is_ready(); }

bool xu_delegating_extension::reserved_query_1() const { return false; }

bool xu_delegating_extension::reserved_query_2() const { return false; }

bool xu_delegating_extension::set_toggle_by_code(int code, bool on) {
  if (code == ai_toggle_code) return set_ai(on);
  return false;
}

bool xu_delegating_extension::any_control_supported() const { return is_ready() && capabilities().any(); }

xu_capabilities_s xu_delegating_extension::capabilities() const {
  return client_ ? client_->capabilities() : xu_capabilities_s{};
}

xu_client_i *xu_delegating_extension::xu_client() const { return client_.get(); }

bool xu_delegating_extension::get_client_settings_status(client_settings_status_s *status) {
  return client_ && client_->get_client_settings_status(status);
}
bool xu_delegating_extension::set_ai(bool on) { return client_ && client_->set_ai(on); }
bool xu_delegating_extension::get_ai(bool *on) { return client_ && client_->get_ai(on); }
bool xu_delegating_extension::set_hdr(bool on) { return client_ && client_->set_hdr(on); }
bool xu_delegating_extension::get_hdr(bool *on) { return client_ && client_->get_hdr(on); }
bool xu_delegating_extension::set_auto_framing(bool on) { return client_ && client_->set_auto_framing(on); }
bool xu_delegating_extension::get_auto_framing(bool *on) { return client_ && client_->get_auto_framing(on); }
bool xu_delegating_extension::set_face_tracking(bool on) { return client_ && client_->set_face_tracking(on); }
bool xu_delegating_extension::get_face_tracking(bool *on) { return client_ && client_->get_face_tracking(on); }
bool xu_delegating_extension::set_white_board(bool on) { return client_ && client_->set_white_board(on); }
bool xu_delegating_extension::get_white_board(bool *on) { return client_ && client_->get_white_board(on); }
bool xu_delegating_extension::set_face_ae(bool on) { return client_ && client_->set_face_ae(on); }
bool xu_delegating_extension::get_face_ae(bool *on) { return client_ && client_->get_face_ae(on); }
bool xu_delegating_extension::set_beauty(bool on) { return client_ && client_->set_beauty(on); }
bool xu_delegating_extension::get_beauty(bool *on) { return client_ && client_->get_beauty(on); }
bool xu_delegating_extension::set_portrait_screen(portrait_screen_mode_e mode) {
  return client_ && client_->set_portrait_screen(mode);
}
bool xu_delegating_extension::get_portrait_screen(portrait_screen_mode_e *mode) {
  return client_ && client_->get_portrait_screen(mode);
}
bool xu_delegating_extension::set_follow_mode(follow_mode_e mode) { return client_ && client_->set_follow_mode(mode); }
bool xu_delegating_extension::get_follow_mode(follow_mode_e *mode) { return client_ && client_->get_follow_mode(mode); }

}  // namespace hal
