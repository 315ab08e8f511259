// The engine's configuration: the plug para record from "plug_cfg", parameter records from
// "param_cfg", the data item list, the update list and data_cfg, and the number texts.
#include "burn_window_recorder.h"
#include "cfg_dump.h"
#include "cfg_text.h"
#include "data_items.h"
#include "param_cfg.h"
#include "plug_cfg.h"
#include "update_cfg.h"
#include "engine_package_fixture.h"
#include "storage_types.h"
#include "sys_para.h"

#include <compat/object_handles.h>
#include <module_common.h>

namespace {

using pkgtool::bytes;

// Adds helpers that turn an item built in memory into a file on disk, because Get_Plug_Cfg and
// GetParamByName take a path rather than the item's bytes.
class engine_cfg : public engine_package_fixture {
 protected:
  // Writes the item's file into the work folder and returns its path.
  std::string write_item_file(const pkgtool::item_spec &item) {
    const std::string path = work_file(item.name);
    // ASSERT_TRUE returns without a value, which compiles only in a void function. This one
    // returns a string, so a failed write is recorded and the path still goes to the caller.
    EXPECT_TRUE(pkgtool::write_file(path, item.data));
    return path;
  }
  int read_plug(const pkgtool::key_values &keys, plug_para_t *out) {
    const std::string path = write_item_file(pkgtool::plug_cfg_item(keys));
    // The reader's status is passed on unchecked, so the helper serves tests that expect 0 as well
    // as tests that expect a failure. The local path outlives the call, which keeps c_str() valid
    // for it.
    return Get_Plug_Cfg(&center, module<rotcodec_if>(ROTCODEC_GUID), out, path.c_str());
  }
};

TEST_F(engine_cfg, the_required_plug_keys_alone_leave_every_optional_field_zero) {
  plug_para_t plug;
  // The fill makes an untouched word read 0xEEEEEEEE, so a zero found below was written by the
  // reader and is not left from the start.
  memset(&plug, 0xEE, sizeof plug);
  ASSERT_EQ(read_plug(pkgtool::plug_cfg_required_keys(), &plug), 0);
  EXPECT_EQ(plug.pol_xfer_len, 0x1000u);
  EXPECT_EQ(plug.cfg_addr, 0x80000000u);
  EXPECT_EQ(plug.pol_fin_addr, 0x80001000u);
  EXPECT_EQ(plug.pol_fin_magic, 0x504F4C46u);
  EXPECT_EQ(plug.pom_xfer_len, 0x10000u);
  EXPECT_EQ(plug.pot_para_addr, 0x80002000u);
  EXPECT_EQ(plug.pot_para_magic, 0x504F5446u);
  EXPECT_EQ(plug.pod_dwn_addr, 0x80100000u);
  const uint32_t *words = reinterpret_cast<const uint32_t *>(&plug);
  // imbr_dwn_addr sits at byte 40, so the walk starts at word 10 and goes to the end of the
  // struct. The skipped words 16 to 18 are bytes 64 to 75, the gap between dram_id_addr at 60 and
  // pmc_sys_stat_addr at 76.
  for (size_t i = offsetof(plug_para_t, imbr_dwn_addr) / 4; i < sizeof plug / 4; ++i) {
    if (i == 16 || i == 17 || i == 18) continue;  // words without a key are not filled
    EXPECT_EQ(words[i], 0u) << "word at byte " << i * 4;
  }
  EXPECT_EQ(plug.dram_id_addr, 0u) << "no DRAM id";
}

TEST_F(engine_cfg, every_optional_plug_key_lands_at_its_offset) {
  // The offsets are written out and not taken from offsetof, so a field that moves in plug_para_t
  // fails here even while the reader and the struct still agree with each other.
  const std::pair<const char *, size_t> optional[] = {
      {"imbr_dwn_addr", 40},     {"spnd_lib_addr", 44},          {"spnd_nftl_addr", 48},
      {"spnd_param_addr", 52},   {"spnd_nftl_start", 56},        {"dram_id_addr", 60},
      {"pmc_sys_stat_addr", 76}, {"pmc_lock_ctl_addr", 80},      {"net_spnd_param_offset", 84},
      {"net_dram_base", 88},     {"net_imbr_offset", 92},        {"net_raw_rsvd_offset", 96},
      {"net_lib_offset", 100},   {"net_nftl_param_offset", 104}, {"misc_cfg_val", 108},
      {"nor_param_offset", 112}, {"boot_param_offset", 116},     {"opt_param_offset", 120},
      {"sys_param_offset", 124}, {"spnddrv_dwn_addr", 128}};
  pkgtool::key_values keys = pkgtool::plug_cfg_required_keys();
  // Each value carries its own offset: dram_id_addr at 60 gets 0xA000003C. If two keys are
  // swapped, the value found tells which key landed in the wrong place.
  for (const auto &[key, offset] : optional) keys.emplace_back(key, 0xA0000000u + (uint32_t)offset);
  plug_para_t plug{};
  ASSERT_EQ(read_plug(keys, &plug), 0);
  const uint8_t *bytes_of = reinterpret_cast<const uint8_t *>(&plug);
  for (const auto &[key, offset] : optional) {
    uint32_t value;
    memcpy(&value, bytes_of + offset, 4);
    EXPECT_EQ(value, 0xA0000000u + offset) << key;
  }
}

TEST_F(engine_cfg, a_missing_required_plug_key_fails) {
  const pkgtool::key_values all = pkgtool::plug_cfg_required_keys();
  // Each round leaves out one required key and keeps the others in their order, so every one of
  // them is shown to be required by itself.
  for (size_t skip = 0; skip < all.size(); ++skip) {
    pkgtool::key_values keys;
    for (size_t i = 0; i < all.size(); ++i)
      if (i != skip) keys.push_back(all[i]);
    // The optional key comes last and plug starts zeroed in each round, so a non-zero dram_id_addr
    // can only mean that reading went on after the failure.
    keys.emplace_back("dram_id_addr", 0x1234);
    plug_para_t plug{};
    EXPECT_NE(read_plug(keys, &plug), 0) << all[skip].first;
    EXPECT_EQ(plug.dram_id_addr, 0u) << "no optional key is read after a missing required one";
  }
}

TEST_F(engine_cfg, plug_config_needs_every_argument_and_a_readable_file) {
  plug_para_t plug{};
  // The file is complete and valid, so the missing codec is the only thing that can make the first
  // call fail.
  const std::string path = write_item_file(pkgtool::plug_cfg_item(pkgtool::plug_cfg_required_keys()));
  EXPECT_NE(Get_Plug_Cfg(&center, nullptr, &plug, path.c_str()), 0) << "the codec must be given";
  EXPECT_NE(Get_Plug_Cfg(&center, module<rotcodec_if>(ROTCODEC_GUID), &plug, work_file("absent").c_str()), 0);
  const std::string broken = work_file("broken");
  // The three bytes open a JSON object and a key string and close neither of them.
  ASSERT_TRUE(pkgtool::write_file(broken, bytes{'{', '"', 'm'}));
  EXPECT_NE(Get_Plug_Cfg(&center, module<rotcodec_if>(ROTCODEC_GUID), &plug, broken.c_str()), 0);
}

TEST_F(engine_cfg, a_parameter_section_arrives_with_its_header_and_an_absent_one_leaves_the_length) {
  const std::string path = write_item_file(pkgtool::param_cfg_item(
      {pkgtool::opt_section(0x0C, 2, 2, 1), {"DRAM", std::vector<uint32_t>(32, 0x11)}, {"CPU", {1, 2, 3, 4}}}));
  cfg_para_t cfg{};
  int length = 0;
  ASSERT_EQ(GetParamByName(&para, &center, "OPT", &cfg.opera_para, sizeof cfg.opera_para, &length, path.c_str()), 0);
  // The length counts the 16-byte header and the words: OPT has 8 words, 16 + 32 = 48. In the same
  // way DRAM gives 16 + 128 = 144 and CPU gives 16 + 16 = 32.
  EXPECT_EQ(length, 48);
  EXPECT_STREQ(cfg.opera_para.hdr.name, "OPT");
  EXPECT_EQ(cfg.opera_para.hdr.count, 8);
  EXPECT_EQ(cfg.opera_para.p[OPT_PRODUCT_KIND], 0x0Cu);
  EXPECT_EQ(cfg.opera_para.p[OPT_DUMP_SELECTOR], 2u);
  EXPECT_EQ(cfg.opera_para.p[OPT_DRAM_SETUP], 1u);
  ASSERT_EQ(GetParamByName(&para, &center, "DRAM", &cfg.dram_para, sizeof cfg.dram_para, &length, path.c_str()), 0);
  EXPECT_EQ(length, 144);
  ASSERT_EQ(GetParamByName(&para, &center, "CPU", &cfg.cpu_para, sizeof cfg.cpu_para, &length, path.c_str()), 0);
  EXPECT_EQ(length, 32);
  EXPECT_EQ(cfg.cpu_para.p[3], 4u);
  // The length still holds 32 from CPU, so it is cleared first. An absent section also returns 0,
  // which means a caller has to set the length beforehand and look at it afterwards to tell absent
  // from read.
  length = 0;
  memset(&cfg.sys_para, 0x5A, sizeof cfg.sys_para);
  EXPECT_EQ(GetParamByName(&para, &center, "SYS", &cfg.sys_para, sizeof cfg.sys_para, &length, path.c_str()), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(cfg.sys_para.p[0], 0x5A5A5A5Au) << "an absent section leaves the area";
}

TEST_F(engine_cfg, a_parameter_record_larger_than_its_area_or_an_unreadable_file_fails) {
  // 33 words make a record of 16 + 132 = 148 bytes, one word more than the 144-byte DRAM record
  // that fits in the test before this one.
  const std::string path = write_item_file(pkgtool::param_cfg_item({{"DRAM", std::vector<uint32_t>(33, 1)}}));
  dram_para_t dram{};
  int length = 0;
  EXPECT_NE(GetParamByName(&para, &center, "DRAM", &dram, sizeof dram, &length, path.c_str()), 0);
  // A refused record must not report a length, or a caller that looks only at the length would
  // take the area as filled.
  EXPECT_EQ(length, 0);
  EXPECT_NE(GetParamByName(&para, &center, "DRAM", &dram, sizeof dram, &length, work_file("absent").c_str()), 0);
}

TEST_F(engine_cfg, the_json_form_of_opt_fills_two_words) {
  const std::string text = pkgtool::json_text({{"OPT", {{"format_flag", "0x80"}, {"next_step", "3"}}}});
  const std::string path = write_item_file(pkgtool::data_item("opt.json", bytes(text.begin(), text.end())));
  const cfgjson_if *json = module<cfgjson_if>(CFGJSON_GUID);
  cfgjson_config *config = json->OpenConfig(path.c_str());
  ASSERT_NE(config, nullptr);
  cfg_para_t cfg{};
  EXPECT_EQ(pom_get_cfg_para(json, config, &cfg), 0);
  uint32_t words[2];
  // The words are read at byte 24 of cfg and not through field names, which pins the layout:
  // format_flag fills bytes 24 to 27 and next_step bytes 28 to 31. Both arrive as text in the JSON
  // and are numbers here.
  memcpy(words, reinterpret_cast<const uint8_t *>(&cfg) + 24, sizeof words);
  EXPECT_EQ(words[0], 0x80u);
  EXPECT_EQ(words[1], 3u);
  // Only EXPECT checks stand between opening and closing, so the config is closed even when one of
  // them fails.
  EXPECT_EQ(json->CloseConfig(config), 0);
}

TEST_F(engine_cfg, the_partition_defaults_of_sys_are_found_by_storage_type) {
  std::vector<uint32_t> sys(40);
  // Each word holds 100 plus its index, so a value read back names its place in SYS: 120 is word
  // 20.
  for (uint32_t i = 0; i < 40; ++i) sys[i] = 100 + i;
  write_item_file(pkgtool::param_cfg_item({{"SYS", sys}}));
  // get_mbr_para is given neither a path nor a buffer. It needs the list attached to para, as the
  // last check of this test shows, so the list and its DATA_ITEM_CFG block have to be in place
  // before the first call.
  data_item_list *list = data_item_init();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(data_item_attach(&para, list), 0);
  ASSERT_NE(data_item_add(list, DATA_ITEM_CFG, sizeof(cfg_para_t)), nullptr);
  // SYS holds four groups of ten words. Type 7 takes words 0 to 9, type 6 words 10 to 19, types 3
  // and 4 share words 20 to 29, and type 2 takes words 30 to 39.
  const std::pair<uint32_t, uint32_t> groups[] = {{7, 100}, {6, 110}, {3, 120}, {4, 120}, {2, 130}};
  for (const auto &[type, first] : groups) {
    mbr_para_t *row = nullptr;
    // ASSERT stops the test here because the next lines read through row, which is still null when
    // the call fails.
    ASSERT_EQ(get_mbr_para(&para, &center, type, &row), 0) << type;
    EXPECT_EQ(row->word[0], first) << type;
    EXPECT_EQ(row->word[9], first + 9) << type;
  }
  mbr_para_t *row = nullptr;
  EXPECT_NE(get_mbr_para(&para, &center, 5, &row), 0) << "type 5 fails although SYS is there";
  EXPECT_NE(get_mbr_para(&para, &center, 1, &row), 0);
  // A SYS record too short for the group falls back.
  write_item_file(pkgtool::param_cfg_item({{"SYS", std::vector<uint32_t>(25, 1)}}));
  // With 25 words the group of type 6, words 10 to 19, is whole. The group of type 3 would need
  // words 20 to 29 and only 20 to 24 exist, so it fails.
  EXPECT_EQ(get_mbr_para(&para, &center, 6, &row), 0);
  EXPECT_NE(get_mbr_para(&para, &center, 3, &row), 0);
  write_item_file(pkgtool::param_cfg_item({pkgtool::opt_section(0, 0)}));
  // Type 7 succeeded above with the same list, so this failure shows that the call goes by the
  // file as it is now and not by a SYS record read earlier.
  EXPECT_NE(get_mbr_para(&para, &center, 7, &row), 0) << "no SYS";
  // Detaching hands the list back and clears the field in para; it does not release the list, so
  // the result goes straight to data_item_uninit.
  EXPECT_EQ(data_item_uninit(data_item_detach(&para)), 0);
  EXPECT_EQ(para.rop_prv, 0u);
  EXPECT_NE(get_mbr_para(&para, &center, 7, &row), 0) << "no data item list";
}

TEST_F(engine_cfg, param_cfg_is_taken_out_in_pieces_of_any_aligned_size_and_dumped) {
  const pkgtool::item_spec item = pkgtool::param_cfg_item(
      {pkgtool::opt_section(1, 2), {"DRAM", std::vector<uint32_t>(32, 0xA5)}, {"SYS", std::vector<uint32_t>(40, 3)}});
  write_package({item});
  const pkgread_if *pkgread = module<pkgread_if>(PKGREAD_GUID);
  pkg_handle *handle = pkgread->unpack_init(package_path.c_str(), module<strpool_if>(STRPOOL_GUID));
  ASSERT_NE(handle, nullptr);
  const std::string out = work_file("param_copy");
  // 16 is the smallest size accepted here, 48 is a multiple of 16 that is no power of two, and 1
  // << 20 is the largest. The records alone take 48 + 144 + 176 = 368 bytes, so the two small
  // sizes need several pieces. One handle serves all rounds, so each call has to begin at the
  // start of the item again.
  for (uint32_t piece : {16u, 48u, 4096u, 1u << 20}) {
    ASSERT_EQ(save_cfg_item_to_file(pkgread, module<rotcodec_if>(ROTCODEC_GUID), handle, piece, out.c_str()), 0)
        << piece;
    bytes copy;
    ASSERT_TRUE(pkgtool::read_file(out, copy));
    EXPECT_EQ(copy, item.data) << piece;
  }
  // Each refused size breaks one rule: 0 and 8 are below 16, 100 is 6 * 16 + 4 and so not a
  // multiple, and the last is a multiple but lies 16 bytes above the limit.
  for (uint32_t piece : {0u, 8u, 100u, (1u << 20) + 16})
    EXPECT_NE(save_cfg_item_to_file(pkgread, module<rotcodec_if>(ROTCODEC_GUID), handle, piece, out.c_str()), 0)
        << piece;
  EXPECT_EQ(pkgread->unpack_uninit(handle), 0);
  EXPECT_EQ(dump_para_cfg(&para, &center), 0);
  // The loop above wrote to param_copy, so a param_cfg found here could not be mistaken for its
  // output.
  EXPECT_FALSE(std::filesystem::exists(work_file("param_cfg")));
}

// ---- data items ----

TEST(data_items, sixteen_blocks_fit_and_a_seventeenth_is_refused) {
  data_item_list *list = data_item_init();
  ASSERT_NE(list, nullptr);
  for (int i = 0; i < DATA_ITEM_CAPACITY; ++i) {
    uint32_t *block = static_cast<uint32_t *>(data_item_add(list, ("item" + std::to_string(i)).c_str(), 8));
    ASSERT_NE(block, nullptr) << i;
    EXPECT_EQ(block[0], 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u) << "a tick item takes 64-bit atomic access";
  }
  EXPECT_EQ(data_item_add(list, "item16", 8), nullptr);
  // The refused add must not change the count, or a later walk over the list would meet an entry
  // that has no block.
  EXPECT_EQ(list->count, 16);
  EXPECT_EQ(data_item_uninit(list), 0);
}

TEST(data_items, blocks_are_found_by_whole_names_only) {
  data_item_list *list = data_item_init();
  void *cfg = data_item_add(list, DATA_ITEM_CFG, 408);
  void *tick = data_item_add(list, DATA_ITEM_TICK, 8);
  // The lookups spell the names out instead of using the macros again, so a changed macro text
  // fails here too.
  EXPECT_EQ(data_item_by_name(list, "prv_cfg"), cfg);
  EXPECT_EQ(data_item_by_name(list, "prv_tick"), tick);
  EXPECT_EQ(data_item_length(list, "prv_cfg"), 408u);
  // The near misses are a name one character short, one with a trailing blank, one in capitals,
  // the empty text and a longer name that begins with the right one. A comparison by prefix or
  // without case would find a block for some of them.
  for (const char *other : {"prv_cf", "prv_cfg ", "PRV_CFG", "", "prv_cfg_longer"})
    EXPECT_EQ(data_item_by_name(list, other), nullptr) << other;
  // The name is exactly 12 characters long. It is refused and not cut, since a cut name could
  // never be found again by its whole text.
  EXPECT_EQ(data_item_add(list, "twelve_chars", 4), nullptr) << "names have at most 11 characters";
  EXPECT_EQ(data_item_add(list, "zero", 0), nullptr);
  EXPECT_EQ(data_item_add(nullptr, "x", 4), nullptr);
  EXPECT_EQ(data_item_by_name(nullptr, "prv_cfg"), nullptr);
  EXPECT_EQ(data_item_uninit(list), 0);
  EXPECT_NE(data_item_uninit(nullptr), 0);
}

TEST(data_items, a_list_in_the_block_is_a_handle_released_with_it) {
  dorvat_thread_para para{};
  const uint32_t before = compat_handle_count();
  data_item_list *list = data_item_init();
  ASSERT_EQ(data_item_attach(&para, list), 0);
  EXPECT_NE(para.rop_prv, 0u);
  EXPECT_EQ(data_item_list_of(&para), list);
  data_item_list *other = data_item_init();
  EXPECT_NE(data_item_attach(&para, other), 0) << "the field is taken";
  // The failed attach leaves the second list with the caller, who still has to release it.
  EXPECT_EQ(data_item_uninit(other), 0);
  EXPECT_EQ(data_item_detach(&para), list);
  EXPECT_EQ(para.rop_prv, 0u);
  EXPECT_EQ(data_item_list_of(&para), nullptr);
  // The count is compared before the list is released, so it is the detach that gives the handle
  // back, and the refused attach left no handle behind.
  EXPECT_EQ(compat_handle_count(), before);
  EXPECT_EQ(data_item_uninit(list), 0);
}

// ---- update list and data_cfg ----

TEST(update_cfg_lines, a_quoted_name_colon_and_quoted_value_make_an_entry) {
  // found is the expected return value: 1 for a line that gives an entry, 0 for a line that holds
  // none, and -1 for an entry whose name is too long.
  struct line_case {
    const char *line;
    int found;
    const char *name;
    uint32_t value;
  };
  // The value is read up to the first character that is no digit, so "12abc" gives 12, while an
  // empty text or "x" has no digit and gives no entry. A name of 23 letters fits and one of 24
  // does not.
  const line_case cases[] = {
      {"    \"boot\": \"1\",\n", 1, "boot", 1},
      {"\"kernel\":\"4294967295\"", 1, "kernel", 4294967295u},
      {"\"rootfs\" : \"12abc\"", 1, "rootfs", 12},
      {"\"boot\": 1,", 0, nullptr, 0},
      {"\"boot\": \"\"", 0, nullptr, 0},
      {"\"boot\": \"x\"", 0, nullptr, 0},
      {"\"update\": {", 0, nullptr, 0},
      {"no colon \"a\" \"1\"", 0, nullptr, 0},
      {"{", 0, nullptr, 0},
      {"\"abcdefghijklmnopqrstuvw\": \"2\"", 1, "abcdefghijklmnopqrstuvw", 2},
      {"\"abcdefghijklmnopqrstuvwx\": \"2\"", -1, nullptr, 0},
  };
  for (const line_case &c : cases) {
    update_cfg_entry entry{};
    EXPECT_EQ(update_cfg_parse_line(c.line, &entry), c.found) << c.line;
    // The other rows have a null name, and what the parser leaves in entry for them is not part of
    // the rule.
    if (c.found == 1) {
      EXPECT_STREQ(entry.name, c.name) << c.line;
      EXPECT_EQ(entry.value, c.value) << c.line;
    }
  }
}

class update_list : public engine_cfg {
 protected:
  int parse(const std::vector<std::pair<std::string, uint32_t>> &entries, update_cfg_t *out) {
    // The second item has nothing to do with the list; it makes sure the parser picks its item by
    // name and does not just take whatever the package holds.
    write_package({pkgtool::update_cfg_item(entries), pkgtool::data_item("other", bytes(20, 1))});
    return parsing_update_cfg_file(&para, &center, out);
  }
};

TEST_F(update_list, the_update_list_is_read_from_the_package_and_its_file_removed) {
  update_cfg_t cfg;
  // The fill shows that entries past the last one are cleared: without that, entry[3].name[0]
  // would be 0x77 below.
  memset(&cfg, 0x77, sizeof cfg);
  ASSERT_EQ(parse({{"boot", 1}, {"kernel", 0}, {"rootfs", 7}}, &cfg), 0);
  EXPECT_EQ(cfg.key_count, 3u);
  EXPECT_STREQ(cfg.entry[0].name, "boot");
  EXPECT_EQ(cfg.entry[0].value, 1u);
  EXPECT_STREQ(cfg.entry[1].name, "kernel");
  // An entry with the value 0 still counts and keeps its place, so the three names give a
  // key_count of 3.
  EXPECT_EQ(cfg.entry[1].value, 0u);
  EXPECT_STREQ(cfg.entry[2].name, "rootfs");
  EXPECT_EQ(cfg.entry[2].value, 7u);
  EXPECT_EQ(cfg.entry[3].name[0], '\0');
  EXPECT_FALSE(std::filesystem::exists(work_file(UPDATE_CFG_ITEM)));
}

TEST_F(update_list, thirty_one_entries_fit_and_a_thirty_second_fails) {
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (uint32_t i = 0; i < 31; ++i) entries.emplace_back("part" + std::to_string(i), i);
  update_cfg_t cfg;
  ASSERT_EQ(parse(entries, &cfg), 0);
  EXPECT_STREQ(cfg.entry[30].name, "part30");
  EXPECT_EQ(cfg.entry[30].value, 30u);
  entries.emplace_back("part31", 31);
  // One entry too many fails the whole list. Dropping it quietly would leave a partition out of
  // the update without a word to the caller.
  EXPECT_NE(parse(entries, &cfg), 0);
}

TEST_F(update_list, a_name_of_twenty_four_characters_fails) {
  update_cfg_t cfg;
  EXPECT_EQ(parse({{std::string(23, 'n'), 1}}, &cfg), 0);
  EXPECT_EQ(std::string(cfg.entry[0].name), std::string(23, 'n'));
  // update_cfg_parse_line answers -1 for such a name, and here that has to end the whole parse
  // instead of skipping the line.
  EXPECT_NE(parse({{std::string(24, 'n'), 1}}, &cfg), 0);
}

TEST_F(update_list, a_package_without_the_item_sends_error_216) {
  burn_window_recorder window;
  para.hWnd = window.value();
  write_package({pkgtool::data_item("other", bytes(20, 1))});
  update_cfg_t cfg;
  EXPECT_NE(parsing_update_cfg_file(&para, &center, &cfg), 0);
  ASSERT_EQ(window.received.size(), 1u);
  EXPECT_EQ(window.received[0].msg_type, DORVAT_ERROR);
  // rfind with start 0 can match only at the front, so this is a test for a prefix. The text
  // behind the code is left open because it depends on the code page.
  EXPECT_EQ(window.received[0].info.rfind("[216]", 0), 0u) << window.received[0].info;
}

TEST(data_cfg, a_non_zero_flag_among_the_counted_partitions_fails) {
  data_cfg_t cfg{};
  cfg.cur_imbr_index = 1;
  // With cur_imbr_index at 1 and a count of 3, only storage[1].part[0] to part[2] are looked at.
  // The flags set next lie just outside these limits and must not matter.
  cfg.storage[1].part_count = 3;
  EXPECT_EQ(check_update_flags(&cfg), 0);
  cfg.storage[1].part[3].flag = 1;
  EXPECT_EQ(check_update_flags(&cfg), 0) << "beyond the part count";
  cfg.storage[0].part[0].flag = 1;
  EXPECT_EQ(check_update_flags(&cfg), 0) << "another storage entry";
  cfg.storage[1].part[2].flag = 1;
  EXPECT_NE(check_update_flags(&cfg), 0);
  cfg.storage[1].part[2].flag = 0;
  cfg.storage[1].part_count = 1000;
  cfg.storage[1].part[31].flag = 2;
  EXPECT_NE(check_update_flags(&cfg), 0) << "a part count past the entries is bounded";
  // set_update_index gives only 0, 1 or 2 in the test below, so 3 stands for an index that is out
  // of range and has to be refused.
  cfg.cur_imbr_index = 3;
  EXPECT_NE(check_update_flags(&cfg), 0);
}

TEST(data_cfg, the_storage_type_chooses_the_current_entry) {
  dorvat_thread_para para{};
  data_cfg_t cfg{};
  EXPECT_NE(set_update_index(&para, 3), 0) << "no data_cfg";
  ASSERT_EQ(data_cfg_attach(&para, &cfg), 0);
  // Types 3 and 4 share entry 2, type 6 has entry 1, and the other types tried here, 8 among them,
  // go to entry 0. Type 7 follows a type that set 2, so its 0 must really be written.
  const std::pair<uint32_t, uint32_t> cases[] = {{3, 2}, {6, 1}, {4, 2}, {7, 0}, {2, 0}, {1, 0}, {8, 0}};
  for (const auto &[type, index] : cases) {
    ASSERT_EQ(set_update_index(&para, type), 0);
    EXPECT_EQ(cfg.cur_imbr_index, index) << type;
  }
  EXPECT_EQ(data_cfg_detach(&para), &cfg);
  EXPECT_EQ(para.update_record, 0u);
}

// ---- number texts ----

TEST(cfg_text, str_2_u32_takes_eight_hexadecimal_or_decimal_digits) {
  struct text_case {
    const char *text;
    bool ok;
    uint32_t value;
  };
  // The limit is the number of digits, not the value: 123456789 would fit into 32 bits and is
  // still refused. Eight decimal digits reach at most 99999999, so an accepted text can't
  // overflow. Only a small x is taken, and no sign, blank or trailing character.
  const text_case cases[] = {
      {"0x1F", true, 31},
      {"17", true, 17},
      {"0x0123abCD", true, 0x0123ABCD},
      {"0xFFFFFFFF", true, ~0u},
      {"99999999", true, 99999999},
      {"0", true, 0},
      {"0x", false, 0},
      {"0x123456789", false, 0},
      {"-1", false, 0},
      {"", false, 0},
      {"123456789", false, 0},
      {"0X1F", false, 0},
      {"1a", false, 0},
      {"0x1g", false, 0},
      {" 1", false, 0},
  };
  for (const text_case &c : cases) {
    // The preset differs from every expected value, so a call that returns 0 without storing a
    // number is noticed, also for the text "0".
    uint32_t value = 0xDEAD;
    EXPECT_EQ(str_2_u32(c.text, &value) == 0, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  uint32_t value;
  EXPECT_NE(str_2_u32(nullptr, &value), 0);
}

TEST(cfg_text, parse_int_text_reads_hexadecimal_octal_and_signed_decimal_prefixes) {
  struct text_case {
    const char *text;
    int result;
    int value;
  };
  // Reading stops at the first character that is no digit of the base. "017" is octal, 8 + 7 = 15;
  // "09" is octal too and stops at the 9, giving 0. After a minus sign only decimal is read, so
  // "-0x5" stops at the x and gives 0. A prefix without a digit fails.
  const text_case cases[] = {
      {"0x1f", 0, 31},  {"0X10zz", 0, 16}, {"017", 0, 15}, {"0", 0, 0},    {"09", 0, 0}, {"-42", 0, -42},
      {"42abc", 0, 42}, {"0x", -1, 0},     {"-", -1, 0},   {"abc", -1, 0}, {"", -1, 0},  {"-0x5", 0, 0},
  };
  for (const text_case &c : cases) {
    int value = 12345;
    EXPECT_EQ(parse_int_text(c.text, &value), c.result) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// ---- diagnostics ----

namespace dump_tests {

TEST(cfg_dump, path_helpers_split_at_the_last_separator_of_either_kind) {
  char out[MAX_PATH];
  ASSERT_EQ(GetFileDirFromPath("C:\\tool\\1/param_cfg", out), 0);
  EXPECT_STREQ(out, "C:\\tool\\1");
  ASSERT_EQ(GetFileNameFromPath("C:\\tool\\1/param_cfg", out), 0);
  EXPECT_STREQ(out, "param_cfg");
  ASSERT_EQ(GetFileDirFromPath("/a/b\\c", out), 0);
  EXPECT_STREQ(out, "/a/b");
  // Without a separator there is no folder to return, so the call fails and does not hand back the
  // whole name or an empty text.
  EXPECT_NE(GetFileDirFromPath("no_separator", out), 0);
  EXPECT_NE(GetFileNameFromPath(nullptr, out), 0);
}

TEST(cfg_dump, data_cfg_is_kept_beside_the_program_and_compared_with_partition_tables) {
  data_cfg_t cfg{};
  cfg.cur_imbr_index = 2;
  imbr_info info[3]{};
  pkgtool::imbr_table table;
  table.parts = {{"boot", 0, 0, 10}, {"kernel", 0, 10, 10}};
  const bytes record = pkgtool::imbr_record(table);
  memcpy(info[2].record, record.data(), record.size());
  info[2].part_count = 3;  // two partitions and the user-data area
  cfg.storage[2].part_count = 3;
  strcpy(cfg.storage[2].part[0].name, "boot");
  strcpy(cfg.storage[2].part[1].name, "kernel");
  cfg.storage[2].part[1].flag = 1;
  // The flag set on "kernel" does not make the comparison fail; a matching part count and matching
  // names are enough.
  EXPECT_EQ(compare_data_cfg(&cfg, info), 0);
  print_data_cfg(&cfg);

  ASSERT_EQ(write_data_cfg(&cfg), 0);
  char dir[MAX_PATH];
  ASSERT_EQ(GetModuleDir(dir), 0);
  const std::string file = std::string(dir) + "\\" + DATA_CFG_FILE;
  EXPECT_EQ(GetFileLength(file.c_str()), (module_file_length)DATA_CFG_FILE_SIZE);
  data_cfg_t loaded;
  // The fill makes sure that load_data_cfg sets the whole structure, since the memcmp below covers
  // every byte of it.
  memset(&loaded, 0xFF, sizeof loaded);
  ASSERT_EQ(load_data_cfg(&loaded), 0);
  // The file lies beside the program and not in a work folder, so it has to be removed by hand.
  // Without this the second load would also find it and succeed.
  remove(file.c_str());
  EXPECT_EQ(memcmp(&loaded, &cfg, sizeof cfg), 0);
  EXPECT_NE(load_data_cfg(&loaded), 0) << "no file";

  strcpy(cfg.storage[2].part[1].name, "kernel2");
  EXPECT_NE(compare_data_cfg(&cfg, info), 0) << "names differ";
  cfg.storage[0].part_count = 1;
  EXPECT_NE(compare_data_cfg(&cfg, info), 0) << "counts differ";
}

}  // namespace dump_tests

}  // namespace
