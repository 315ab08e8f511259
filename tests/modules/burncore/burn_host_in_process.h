// The device host serving simulated burn-mode devices from inside the test program: the driver
// and the engine reach it through compat's request channel, and the test asks it with verbs.
#pragma once

#include "devhost/burn_verbs.h"
#include "devhost/device_host.h"
#include "devhost/request_server.h"
#include "devhost/scenario.h"

#include <compat/devhost.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

class burn_host_in_process {
 public:
  // A host with no cameras and the burn verbs, published and answering requests.
  bool start(std::string &error) {
    devhost::scenario_s scenario;
    if (!devhost::parse_scenario("{}", scenario, error)) return false;
    host_ = std::make_unique<devhost::device_host>(std::move(scenario));
    if (!devhost::register_burn_verbs(*host_, "", error)) return false;
    if (!host_->publish()) {
      error = "the device host could not publish itself";
      return false;
    }
    server_ = std::make_unique<devhost::request_server>(*host_);
    return server_->start(error);
  }
  void stop() {
    if (server_) server_->stop();
    if (host_) host_->withdraw();
  }
  // The verb's answer; a refused verb fails the test.
  std::string verb(const std::string &name, const std::string &target, const std::string &payload = "") {
    compat::devhost::reply_s reply = host_->handle(name, target, payload);
    EXPECT_EQ(reply.status, 0u) << name << " " << target;
    return reply.payload;
  }
  // Whether the device on `path` has fallen silent (false once it is gone).
  bool silent(const std::string &path) {
    compat::devhost::reply_s reply = host_->handle("burn.fault", path, "keep=1");
    return reply.status == 0 && reply.payload.find(" silent=1") != std::string::npos;
  }
  // The reads the device on `path` has held unanswered while silent, so far.
  uint64_t held(const std::string &path) {
    compat::devhost::reply_s reply = host_->handle("burn.held", path, "");
    return reply.status == 0 ? std::stoull(reply.payload) : 0;
  }
  // The unit's state, from its "key=value" lines.
  std::map<std::string, std::string> state(const std::string &unit) {
    std::map<std::string, std::string> out;
    std::istringstream in(verb("burn.state", unit));
    for (std::string line; std::getline(in, line);) {
      size_t eq = line.find('=');
      if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
  }
  // `length` bytes at `address` of the unit's store `target` (0 and 1: device memory; else a
  // storage type), read in the storage's transfer `mode` (2: SPI-NAND's NFTL area, 6: page units).
  std::vector<std::uint8_t> peek(const std::string &unit, unsigned target, std::uint64_t address, std::uint64_t length,
                                 unsigned mode = 0) {
    const std::string got = verb("burn.peek", unit,
                                 std::to_string(target) + " " + std::to_string(address) + " " + std::to_string(length) +
                                     " " + std::to_string(mode));
    return std::vector<std::uint8_t>(got.begin(), got.end());
  }

 private:
  std::unique_ptr<devhost::device_host> host_;
  std::unique_ptr<devhost::request_server> server_;
};
