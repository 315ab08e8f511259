// A camera's vendor extension unit behind the transport interface, as the platform transport
// presents it: every control has a length the camera reports (60 bytes unless a test says
// otherwise), writes reach the camera shaped to that length, and reads return the control's
// whole payload. Replies are queued per selector; a read without a queued reply fails.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>

#include "hal/xu/xu_payload.h"
#include "hal/xu_transport_i.h"

namespace hal_test {

struct xu_transfer_s {
  bool is_write = false;
  std::uint8_t selector = 0;
  QByteArray sent;      // what the client handed the transport
  QByteArray received;  // what the camera got
};

// Lives on after the transport is destroyed, so tests can look at it afterwards.
struct xu_camera_state_s {
  bool bound = true;
  std::map<std::uint8_t, std::optional<std::uint32_t>> control_length;  // default 60
  std::map<std::uint8_t, std::deque<QByteArray>> replies;
  std::vector<xu_transfer_s> transfers;
  int failing_reads = 0;  // so many of the next reads fail before the queue is looked at
  bool destroyed = false;
  std::vector<std::string> *events = nullptr;  // notes "transport destroyed" when set

  std::optional<std::uint32_t> length_of(std::uint8_t selector) const {
    const auto it = control_length.find(selector);
    return it == control_length.end() ? std::optional<std::uint32_t>(60) : it->second;
  }
  // Queues the camera's answer: the bytes, then zeros up to the control length.
  void answer(std::uint8_t selector, const QByteArray &bytes) {
    QByteArray payload = bytes;
    if (const auto length = length_of(selector); length && payload.size() < qsizetype(*length)) {
      payload.append(qsizetype(*length) - payload.size(), '\0');
    }
    replies[selector].push_back(payload);
  }
  // Queues exactly these bytes.
  void answer_raw(std::uint8_t selector, const QByteArray &bytes) { replies[selector].push_back(bytes); }
  std::size_t writes() const {
    std::size_t n = 0;
    for (const auto &t : transfers) n += t.is_write ? 1 : 0;
    return n;
  }
  std::size_t reads() const { return transfers.size() - writes(); }
};

class fake_xu_camera final : public hal::xu::xu_transport_i {
 public:
  explicit fake_xu_camera(std::shared_ptr<xu_camera_state_s> state) : state_(std::move(state)) {}
  ~fake_xu_camera() override {
    state_->destroyed = true;
    if (state_->events) state_->events->push_back("transport destroyed");
  }

  bool is_bound() const override { return state_->bound; }

  bool read(std::uint8_t selector, QByteArray &out) override {
    state_->transfers.push_back({false, selector, {}, {}});
    if (state_->failing_reads > 0) {
      --state_->failing_reads;
      return false;
    }
    auto &queue = state_->replies[selector];
    if (queue.empty()) return false;
    out = queue.front();
    queue.pop_front();
    return true;
  }

  bool write(std::uint8_t selector, const QByteArray &data) override {
    if (data.isEmpty()) return false;
    state_->transfers.push_back(
        {true, selector, data, hal::xu::fit_payload(selector, data, state_->length_of(selector))});
    return true;
  }

 private:
  std::shared_ptr<xu_camera_state_s> state_;
};

}  // namespace hal_test
