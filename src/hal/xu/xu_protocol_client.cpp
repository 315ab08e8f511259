#include "hal/xu/xu_protocol_client.h"

#include "hal/xu/xu_reply.h"
#include "hal/xu/xu_wire.h"

namespace hal {

xu_protocol_client::xu_protocol_client(std::unique_ptr<xu::xu_transport_i> transport,
                                       const xu_capabilities_s &capabilities)
    : transport_(std::move(transport)), capabilities_(capabilities) {}

xu_protocol_client::~xu_protocol_client() = default;

bool xu_protocol_client::is_ready() const { return transport_ && transport_->is_bound(); }

xu_capabilities_s xu_protocol_client::capabilities() const { return capabilities_; }

bool xu_protocol_client::read(xu_selector_e selector, QByteArray &reply) {
  return transport_->read(static_cast<std::uint8_t>(selector), reply);
}

bool xu_protocol_client::write(xu_selector_e selector, const QByteArray &payload) {
  return transport_->write(static_cast<std::uint8_t>(selector), payload);
}

bool xu_protocol_client::set_feature(xu_feature_id_e feature, bool on) {
  if (!is_ready()) return false;
  const xu::feature_record_s *record = xu::feature_record(feature);
  if (!record) return false;
  return write(static_cast<xu_selector_e>(record->selector), xu::feature_command(*record, on));
}

bool xu_protocol_client::get_feature(xu_feature_id_e feature, bool *on) {
  if (!is_ready() || !on) return false;
  const xu::feature_record_s *record = xu::feature_record(feature);
  if (!record) return false;
  const auto selector = static_cast<xu_selector_e>(record->selector);

  QByteArray reply;
  std::optional<bool> state;
  if (read(selector, reply)) state = xu::decode_state_byte(reply);
  // Some firmware answers the AI selector with its command text instead of a state byte; a
  // second read is decoded as text then.
  if (!state && record->text_fallback) {
    reply.clear();
    if (read(selector, reply)) state = xu::decode_ai_text(reply);
  }
  if (!state) return false;
  *on = *state;
  return true;
}

bool xu_protocol_client::set_portrait_screen(portrait_screen_mode_e mode) {
  if (!is_ready()) return false;
  return write(xu_selector_e::portrait_screen, xu::portrait_screen_command(mode));
}

bool xu_protocol_client::get_portrait_screen(portrait_screen_mode_e *mode) {
  if (!is_ready() || !mode) return false;
  QByteArray reply;
  if (!read(xu_selector_e::portrait_screen, reply)) return false;
  const auto decoded = xu::decode_portrait_screen(reply);
  if (!decoded) return false;
  *mode = *decoded;
  return true;
}

bool xu_protocol_client::set_follow_mode(follow_mode_e mode) {
  if (!is_ready() || !xu::is_follow_mode(mode)) return false;
  return write(xu_selector_e::follow_mode, QByteArray(1, static_cast<char>(mode)));
}

bool xu_protocol_client::get_follow_mode(follow_mode_e *mode) {
  if (!is_ready() || !mode) return false;
  QByteArray reply;
  if (!read(xu_selector_e::follow_mode, reply)) return false;
  const auto decoded = xu::decode_follow_mode(reply);
  if (!decoded) return false;
  *mode = *decoded;
  return true;
}

bool xu_protocol_client::set_client_settings(client_settings_mode_e mode, int param) {
  if (!is_ready()) return false;
  const QByteArray command = xu::client_settings_command(mode, param);
  if (command.isEmpty()) return false;
  return write(xu_selector_e::client_settings, command);
}

bool xu_protocol_client::get_client_settings_status(client_settings_status_s *status) {
  if (!is_ready() || !status) return false;
  QByteArray reply;
  if (!read(xu_selector_e::client_settings, reply)) return false;
  const auto decoded = xu::decode_client_settings_status(reply);
  if (!decoded) return false;
  *status = *decoded;
  return true;
}

bool xu_protocol_client::set_ai(bool on) { return set_feature(xu_feature_id_e::ai, on); }
bool xu_protocol_client::get_ai(bool *on) { return get_feature(xu_feature_id_e::ai, on); }
bool xu_protocol_client::set_hdr(bool on) { return set_feature(xu_feature_id_e::hdr, on); }
bool xu_protocol_client::get_hdr(bool *on) { return get_feature(xu_feature_id_e::hdr, on); }
bool xu_protocol_client::set_auto_framing(bool on) { return set_feature(xu_feature_id_e::auto_framing, on); }
bool xu_protocol_client::get_auto_framing(bool *on) { return get_feature(xu_feature_id_e::auto_framing, on); }
bool xu_protocol_client::set_face_tracking(bool on) { return set_feature(xu_feature_id_e::face_id_tracking, on); }
bool xu_protocol_client::get_face_tracking(bool *on) { return get_feature(xu_feature_id_e::face_id_tracking, on); }
bool xu_protocol_client::set_white_board(bool on) { return set_feature(xu_feature_id_e::white_board, on); }
bool xu_protocol_client::get_white_board(bool *on) { return get_feature(xu_feature_id_e::white_board, on); }
bool xu_protocol_client::set_face_ae(bool on) { return set_feature(xu_feature_id_e::face_ae, on); }
bool xu_protocol_client::get_face_ae(bool *on) { return get_feature(xu_feature_id_e::face_ae, on); }
bool xu_protocol_client::set_beauty(bool on) { return set_feature(xu_feature_id_e::beauty, on); }
bool xu_protocol_client::get_beauty(bool *on) { return get_feature(xu_feature_id_e::beauty, on); }

}  // namespace hal
