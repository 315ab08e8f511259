// The loader stage's test packages: tagged test programs for the simulated burn-mode device.
// pom_init sets the run flag after a delay, once the parameter records and the DRAM program it
// expects are in place; pom_main starts the main program. The same files serve the product mode
// from the "platform" folder.
#pragma once

#include "burndev/program_tag.h"

#include <engine_items.h>
#include <pkgtool_lib.h>
#include <tagged_program.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace loader_package {

using bytes = std::vector<std::uint8_t>;

constexpr uint32_t xfer_len = 0x40;  // small, so that every download is split
constexpr uint32_t cfg_addr = 0x80000000;
constexpr uint32_t fin_addr = 0x80001000;
constexpr uint32_t fin_magic = 0x504F4C46;
constexpr uint32_t dram_id_addr = 0x0800005C;
constexpr uint32_t init_entry = 0x80100000;
constexpr uint32_t main_entry = 0x80200000;

// The DRAM programs by item, each loaded at an address of its own.
struct dram_program_s {
  const char *item;
  uint32_t load;
};
inline const dram_program_s dram_programs[] = {{"pom_ddr", 0x81000000},
                                               {"pom_ddr3", 0x81100000},
                                               {"pom_ddr4", 0x81200000},
                                               {"pom_lp3", 0x81300000},
                                               {"pom_lp4", 0x81400000}};

inline uint32_t load_of(const std::string &item) {
  for (const auto &program : dram_programs)
    if (item == program.item) return program.load;
  return 0;
}

inline bytes dram_data(const std::string &item) {
  bytes data(300, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + item.size());
  return data;
}

// What one package holds; the defaults make a stage that succeeds with the DRAM program pom_ddr4.
struct package_s {
  bool rotcodec = true;
  bool plug_complete = true;
  bool with_dram_id = true;
  uint32_t dram_setup = 1;  // "OPT" p5
  uint64_t init_delay_ms = 5000;
  bool init_tagged = true;
  std::string corrupt_dram;  // this DRAM program's data CRC is wrong
  bool corrupt_header = false;
  uint32_t pol_xfer = xfer_len;  // plug_cfg's pol_xfer_len
};

inline std::string init_tag(const package_s &spec, const std::string &dram_item) {
  burndev::program_tag_s tag;
  tag.at = fin_addr;
  tag.data = burndev::run_flag_bytes(fin_magic);
  tag.delay_ms = spec.init_delay_ms;
  tag.has_arg = true, tag.arg = 0;
  tag.has_records = true, tag.records_at = cfg_addr, tag.record_names = {"DRAM", "CPU"};
  if (spec.dram_setup == 1) tag.has_image = true, tag.image_at = load_of(dram_item);
  return burndev::program_tag_text(tag);
}

inline std::string main_tag() {
  burndev::program_tag_s tag;
  tag.behaviour = burndev::program_tag_s::behaviour_e::start_main;
  tag.has_arg = true, tag.arg = 1;
  return burndev::program_tag_text(tag);
}

// The plug configuration's "map" and the parameter records of the stage.
inline pkgtool::item_spec plug_cfg(const package_s &spec) {
  pkgtool::key_values keys = {{"pol_xfer_len", spec.pol_xfer}, {"cfg_addr", cfg_addr},
                              {"pol_fin_addr", fin_addr},      {"pol_fin_magic", fin_magic},
                              {"pom_xfer_len", 0x1000},        {"pot_para_addr", 0x80002000},
                              {"pot_para_magic", 0x504F5446},  {"pod_dwn_addr", 0x80300000}};
  if (!spec.plug_complete) keys.pop_back();
  if (spec.with_dram_id) keys.push_back({"dram_id_addr", dram_id_addr});
  return pkgtool::plug_cfg_item(keys);
}
inline pkgtool::item_spec param_cfg(const package_s &spec) {
  std::vector<uint32_t> dram(32), cpu(4);
  for (uint32_t i = 0; i < 32; ++i) dram[i] = 0xD0000000 + i;
  for (uint32_t i = 0; i < 4; ++i) cpu[i] = 0xC0000000 + i;
  return pkgtool::param_cfg_item({pkgtool::opt_section(0, 0, 0, spec.dram_setup), {"DRAM", dram}, {"CPU", cpu}});
}
// The main program: starts the main stage; two more sections, one of them empty.
inline bytes main_program() {
  return pkgtool::tagged_elf_program(main_entry, main_tag(), {0xAA, 0xBB},
                                     {{0x80210000, bytes(100, 0x5A)}, {0x80220000, {}}});
}

// The package of a stage whose DRAM id names `dram_item`.
inline std::vector<pkgtool::item_spec> package_items(const package_s &spec, const std::string &dram_item) {
  std::vector<pkgtool::item_spec> items = {plug_cfg(spec), param_cfg(spec)};
  for (const auto &program : dram_programs) {
    bytes image = pkgtool::legacy_boot_image(dram_data(program.item), program.load, program.item);
    if (spec.corrupt_dram == program.item) image[spec.corrupt_header ? 20 : 64 + 10] ^= 0x01;
    items.push_back(pkgtool::data_item(program.item, image));
  }
  items.push_back(spec.init_tagged
                      ? pkgtool::tagged_program_item("pom_init_item", init_entry, init_tag(spec, dram_item))
                      : pkgtool::data_item("pom_init_item", pkgtool::tagged_elf_program(init_entry, "no tag")));
  items.push_back(pkgtool::data_item("pom_main_item", main_program()));
  return items;
}

// The product mode's files of the "platform" folder beside the running program, in place of the
// package's items: the configuration, the DRAM program (pom_ddr3 whatever the id) and the two
// programs.
inline std::vector<std::pair<std::string, bytes>> platform_files(const package_s &spec) {
  return {{"misc.json", plug_cfg(spec).data},
          {"param.json", param_cfg(spec).data},
          {"pom_ddr3.bin", pkgtool::legacy_boot_image(dram_data("pom_ddr3"), load_of("pom_ddr3"), "pom_ddr3")},
          {"pom_init.bin", pkgtool::tagged_elf_program(init_entry, init_tag(spec, "pom_ddr3"))},
          {"pom_main.bin", main_program()}};
}

}  // namespace loader_package
