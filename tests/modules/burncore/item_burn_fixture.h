// The surroundings of the main stage's item writers on the simulated device: a burn-mode device
// in its main stage behind Ruvel (the device host in this process), the stage's data items and
// burn record in the parameter block, a window that records the engine's messages, and helpers
// that read the device's storage and the commands it received.
#pragma once

#include "burn_host_in_process.h"
#include "burn_window_recorder.h"
#include "engine_package_fixture.h"

#include "burn_record.h"
#include "burn_usb.h"
#include "data_items.h"
#include "imbr_record.h"
#include "param_cfg.h"
#include "plug_cfg.h"

#include <compat/compat.h>
#include <engine_items.h>
#include <storage_items.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

// A package item of the given codec parameter, gzip-coded when asked.
inline pkgtool::item_spec item(const std::string &name, const pkgtool::bytes &data, uint32_t param, bool gzip = false) {
  pkgtool::item_spec spec;
  spec.name = name;
  spec.data = data;
  spec.param = param;
  spec.gzip = gzip;
  return spec;
}

class item_burn : public engine_package_fixture {
 protected:
  using bytes = pkgtool::bytes;

  void SetUp() override {
    engine_package_fixture::SetUp();
    std::string error;
    ASSERT_TRUE(burn_host_.start(error)) << error;
    compat_debug_capture(1);
    path_ = burn_host_.verb("burn.plug", "unit", plug_options());
    ASSERT_EQ(usb_dev_open(path_.c_str(), &dev), 0) << compat::debug_take();
    list_ = data_item_init();
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(data_item_add(list_, DATA_ITEM_CFG, sizeof(cfg_para_t)), nullptr);
    ASSERT_NE(data_item_add(list_, DATA_ITEM_RUN, 32), nullptr);
    ASSERT_NE(data_item_add(list_, DATA_ITEM_TICK, 8), nullptr);
    ASSERT_NE(data_item_add(list_, DATA_ITEM_EXIT, 4), nullptr);
    ASSERT_EQ(data_item_attach(&para, list_), 0);
    ASSERT_EQ(burn_record_attach(&para, &record), 0);
    para.hWnd = window.value();
    plug.pom_xfer_len = 0x4000;
    plug.imbr_dwn_addr = 0x81000000;
    plug.pot_para_addr = 0x80002000;
    plug.pot_para_magic = 0x504F5446;
  }
  void TearDown() override {
    burn_record_detach(&para);
    data_item_uninit(data_item_detach(&para));
    EXPECT_EQ(usb_dev_close(&dev), 0);
    compat_debug_capture(0);
    burn_host_.stop();
    engine_package_fixture::TearDown();
  }
  // The options the unit is plugged with (a test may plug another storage).
  virtual std::string plug_options() const { return "stage=main start=1"; }

  cfg_para_t *cfg() { return static_cast<cfg_para_t *>(data_item_by_name(list_, DATA_ITEM_CFG)); }

  // The table as the engine holds it (1024 bytes).
  static burn_imbr_record table_of(const pkgtool::imbr_table &table) {
    pkgtool::imbr_table t = table;
    t.extended = true;
    bytes raw = pkgtool::imbr_record(t);
    burn_imbr_record out{};
    memcpy(&out, raw.data(), sizeof out);
    return out;
  }

  // The work folder's "param_cfg" with these records (the boot-stage placement reads "SYS").
  void write_param_cfg(const std::vector<pkgtool::param_section> &sections) {
    pkgtool::item_spec item = pkgtool::param_cfg_item(sections);
    ASSERT_TRUE(pkgtool::write_file(work_file("param_cfg"), item.data));
  }

  bytes peek(unsigned target, uint64_t address, uint64_t length) {
    return burn_host_.peek("unit", target, address, length);
  }

  struct command_line {
    unsigned code;
    uint64_t address;
    uint64_t length;
  };
  // Commands of one code the device accepted since the last call of taken_commands.
  std::vector<command_line> commands(unsigned code) {
    std::istringstream in(burn_host_.verb("burn.commands", "unit"));
    std::vector<command_line> out;
    size_t index = 0;
    for (std::string line; std::getline(in, line); ++index) {
      if (index < seen_commands_) continue;
      std::istringstream words(line);
      command_line c{};
      unsigned flags = 0;
      words >> c.code >> c.address >> c.length >> flags;
      if (c.code == code) out.push_back(c);
    }
    return out;
  }
  void forget_commands() {
    std::istringstream in(burn_host_.verb("burn.commands", "unit"));
    seen_commands_ = 0;
    for (std::string line; std::getline(in, line);) ++seen_commands_;
  }

  // Error codes the window received, in order.
  std::vector<int> errors() const {
    std::vector<int> out;
    for (const auto &r : window.received)
      if (r.msg_type == 32) out.push_back(std::atoi(r.info.c_str() + (r.info.empty() ? 0 : 1)));
    return out;
  }
  std::vector<int> progress() const {
    std::vector<int> out;
    for (const auto &r : window.received)
      if (r.msg_type == 16) out.push_back(r.step);
    return out;
  }

  burn_window_recorder window;
  burn_host_in_process burn_host_;
  burn_dev dev{0, BURN_DEV_USB, 0};
  plug_para_t plug{};
  burn_record record{};
  std::string path_;

 private:
  data_item_list *list_ = nullptr;
  size_t seen_commands_ = 0;
};
