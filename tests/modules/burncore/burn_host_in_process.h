// The device host serving simulated burn-mode devices from inside the test program: the driver
// and the engine reach it through compat's request channel, and the test asks it with verbs.
#pragma once

#include "devhost/burn_verbs.h"
#include "devhost/device_host.h"
#include "devhost/request_server.h"
#include "devhost/scenario.h"

#include <compat/devhost.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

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

 private:
  std::unique_ptr<devhost::device_host> host_;
  std::unique_ptr<devhost::request_server> server_;
};
