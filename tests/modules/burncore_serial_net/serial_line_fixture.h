// A burn-mode device on a serial line: the simulated device serves one side of a
// pseudo-terminal, the engine opens the other as "\\.\COM41" through compat.
#pragma once

#include "burndev/burn_serial_front.h"
#include "dorvat_para.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <compat/serial_ports.h>

#include <memory>

namespace serial_test {

class serial_line : public ::testing::Test {
 protected:
  void open_line(std::uint8_t protocol_version, std::uint16_t fifo, burndev::stage_e stage) {
    burndev::identity_s identity;
    identity.stage = stage;
    unit_ = std::make_shared<burndev::burn_unit>(identity);
    front_ = std::make_unique<burndev::serial_front>(unit_, protocol_version, fifo);
    ASSERT_FALSE(front_->tty_path().empty());
    attach_id_ = compat_serial_attach("COM41", front_->tty_path().c_str());
    ASSERT_GE(attach_id_, 0);
    port_ = CreateFileA("\\\\.\\COM41", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port_, INVALID_HANDLE_VALUE);
    dev_.handle = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(port_));
    dev_.flag = BURN_DEV_SERIAL;
  }

  void TearDown() override { close_line(); }

  // The PC side closed, the device gone and the port name free again.
  void close_line() {
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
    port_ = INVALID_HANDLE_VALUE;
    front_.reset();
    if (attach_id_ >= 0) compat_serial_detach(attach_id_);
    attach_id_ = -1;
  }

  // Entries of the device's log that start with `prefix`.
  int count_log(const std::string &prefix) const {
    int count = 0;
    for (const std::string &entry : front_->log()) count += entry.rfind(prefix, 0) == 0;
    return count;
  }

  std::shared_ptr<burndev::burn_unit> unit_;
  std::unique_ptr<burndev::serial_front> front_;
  int attach_id_ = -1;
  HANDLE port_ = INVALID_HANDLE_VALUE;
  burn_dev dev_{};
};

}  // namespace serial_test
