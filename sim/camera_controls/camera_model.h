// One simulated camera's controls as its driver answers them: the UVC controls, the extension
// units on their topology nodes (the vendor unit speaking the firmware protocol, any other unit
// keeping what it is sent), switches that make requests fail, stall or answer wrongly, and a
// record of every extension-unit request that reached the camera.
#pragma once

#include "uvc_control_state.h"
#include "vendor_protocol.h"

#include <compat/camera_controls.h>
#include <winerror.h>
#include <compat/devhost.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace sim_camera {

struct xu_unit_model_s {
  GUID guid{};
  ULONG node_id = 0;
  int num_controls = 0;
  std::vector<std::uint8_t> controls;               // bmControls
  bool vendor = false;                              // speaks the firmware protocol
  bool update = false;                              // the update unit (update_unit_guid)
  std::map<int, std::vector<std::uint8_t>> stored;  // what a plain unit was last sent
};

// What goes wrong with requests to one selector of the extension units.
struct selector_fault_s {
  std::optional<HRESULT> fail_get;                       // reads of the payload fail with this status
  std::optional<HRESULT> fail_set;                       // writes fail with this status
  std::optional<HRESULT> fail_probe;                     // the length probe (no buffer) fails with this status
  bool probe_succeeds = false;                           // the length probe succeeds instead of asking for room
  std::optional<ULONG> reported_count;                   // reads report this byte count instead of the length
  std::optional<std::vector<std::uint8_t>> wrong_reply;  // reads answer these bytes (cut or padded)
  std::optional<ULONG> access_mask;                      // basic support answers this mask
};

struct xu_request_s {
  ULONG flags = 0;
  GUID set{};
  ULONG selector = 0;
  ULONG node = 0;
  ULONG size = 0;                  // the caller's buffer size
  std::vector<std::uint8_t> sent;  // the bytes of a SET as the camera received them
  HRESULT result = S_OK;
};

class camera_model final : public compat::camera::controls_i {
 public:
  // Units and their nodes from the camera record: the i-th extension-unit node of the topology
  // (camera terminal, processing unit, units when the record names none) carries unit i; the
  // unit whose GUID is `vendor_guid` speaks the protocol.
  camera_model(const compat::devhost::camera_s &camera, const GUID &vendor_guid, bool ptz);

  HRESULT range(compat::camera::control_set_e set, LONG property, compat::camera::control_range_s &range) override;
  HRESULT get(compat::camera::control_set_e set, LONG property, LONG &value, LONG &flags) override;
  HRESULT set(compat::camera::control_set_e set, LONG property, LONG value, LONG flags) override;
  HRESULT ks_property(const KSP_NODE &request, void *data, ULONG data_size, ULONG &returned) override;

  // Everything below is for the scenario and the tests; each call takes the model's lock.
  void set_connected(bool connected);
  // Called after a request that restarts the camera into burn mode, outside the model's lock.
  void set_restart_handler(std::function<void()> handler);
  void set_fault(int selector, const selector_fault_s &fault);
  void clear_faults();
  void set_reply_style(reply_style_e style, bool ai_as_text);
  void define_uvc(compat::camera::control_set_e set, LONG property, const compat::camera::control_range_s &range,
                  LONG flags);
  void remove_uvc(compat::camera::control_set_e set, LONG property);

  vendor_state_s vendor_state() const;
  std::optional<uvc_control_s> uvc(compat::camera::control_set_e set, LONG property) const;
  std::vector<xu_request_s> requests() const;  // GET and SET requests with a buffer, in order
  int uvc_set_calls() const;
  std::vector<xu_unit_model_s> units() const;

 private:
  HRESULT serve_property(const KSP_NODE &request, void *data, ULONG data_size, ULONG &returned);
  HRESULT unit_request(xu_unit_model_s &unit, const KSP_NODE &request, void *data, ULONG data_size, ULONG &returned);
  ULONG length_of(const xu_unit_model_s &unit, int selector) const;
  bool has_selector(const xu_unit_model_s &unit, int selector) const;

  mutable std::mutex lock_;
  bool connected_ = true;
  uvc_control_state uvc_;
  int uvc_set_calls_ = 0;
  std::vector<xu_unit_model_s> units_;
  vendor_protocol protocol_;
  std::map<int, selector_fault_s> faults_;
  std::vector<xu_request_s> requests_;
  bool restart_requested_ = false;
  std::function<void()> restart_handler_;
};

}  // namespace sim_camera
