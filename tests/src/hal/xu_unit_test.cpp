// Extension units: what each selector allows, finding their topology nodes, and choosing the
// unit that speaks the vendor protocol.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "hal/device_profile.h"
#include "platform/usb/xu_unit_probe.h"
#include "hal/xu/xu_unit_choice.h"
#include "usb_descriptor_builder.h"

namespace {

using hal::device_model_e;
using hal_test::bytes;
using platform::xu_unit_s;

const GUID c614_guid = hal::device_profile_for_model(device_model_e::C614)->xu_guid;
const GUID b717_guid = hal::device_profile_for_model(device_model_e::B717)->xu_guid;
const GUID foreign_guid = {0x0F3F95DC, 0x2632, 0x4C4E, {0x92, 0xC9, 0xA0, 0x47, 0x82, 0xF4, 0x3B, 0xC8}};
const GUID no_unit_guid = {0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

xu_unit_s unit_with(const GUID &guid, int num_controls, QByteArray bitmap = bytes({0xFF}), int probed = 0) {
  xu_unit_s unit;
  unit.guid = guid;
  unit.num_controls = std::uint8_t(num_controls);
  unit.control_size = std::uint8_t(bitmap.size());
  unit.controls_bitmap = bitmap;
  unit.listed_selectors = platform::listed_selectors_of(unit.num_controls, bitmap);
  for (int s = 1; s <= probed; ++s) unit.probed.append({std::uint8_t(s), 3, false});
  return unit;
}

TEST(xu_unit_selector_support, probe_answer_wins_over_the_declared_bitmap) {
  xu_unit_s unit = unit_with(b717_guid, 4, bytes({0x0F}));
  unit.probed = {{1, 0x1, true}, {2, 0x2, true}, {3, 0x3, true}, {5, 0x3, false}, {6, 0x4, false}};

  EXPECT_EQ(unit.selector_support(1), 0x0001);
  EXPECT_EQ(unit.selector_support(2), 0x0100);
  EXPECT_EQ(unit.selector_support(3), 0x0101);
  EXPECT_EQ(unit.selector_support(4), 0x0101) << "declared only";
  EXPECT_EQ(unit.selector_support(5), 0x0101) << "probed only";
  EXPECT_EQ(unit.selector_support(6), 0x0000) << "answered, but neither read nor write";
  EXPECT_EQ(unit.selector_support(7), 0x0000);
  EXPECT_EQ(unit.selector_support(0), 0x0000);
}

TEST(xu_unit_selector_support, capability_record_has_a_read_and_a_write_byte_per_selector) {
  xu_unit_s unit = unit_with(b717_guid, 10, bytes({0x00, 0x02}));  // selector 10 declared
  unit.probed = {{1, 0x3, false}, {9, 0x1, false}};

  const hal::xu_capabilities_s caps = hal::xu::xu_capabilities_of_unit(unit);

  hal::xu_capabilities_s expected;
  expected.bytes[0] = expected.bytes[1] = 1;    // selector 1
  expected.bytes[16] = 1;                       // selector 9 read only
  expected.bytes[18] = expected.bytes[19] = 1;  // selector 10
  EXPECT_EQ(caps, expected);
  EXPECT_TRUE(caps.can_read(9));
  EXPECT_FALSE(caps.can_write(9));
  EXPECT_FALSE(hal::xu::xu_capabilities_of_unit(unit_with(b717_guid, 0, bytes({0}))).any());
}

// A capture filter's topology: which nodes carry which unit, and what each selector answers.
struct topology_s {
  struct node_s {
    GUID guid;
    std::map<std::uint32_t, std::uint32_t> masks;  // selector -> access mask
  };
  std::map<std::uint32_t, node_s> nodes;
  std::set<std::uint32_t> asked_nodes;
  int requests = 0;

  platform::basic_support_query query() {
    return [this](const GUID &set, std::uint32_t id, std::uint32_t node) -> std::optional<std::uint32_t> {
      ++requests;
      asked_nodes.insert(node);
      const auto it = nodes.find(node);
      if (it == nodes.end() || it->second.guid != set) return std::nullopt;
      const auto mask = it->second.masks.find(id);
      if (mask == it->second.masks.end()) return std::nullopt;
      return mask->second;
    };
  }
};

TEST(match_and_probe_xu_units, finds_each_units_node_and_the_selectors_it_answers) {
  topology_s topology;
  topology.nodes[2] = {b717_guid, {{1, 0}}};  // answers, but with an empty mask
  topology.nodes[5] = {b717_guid, {{1, 3}, {2, 1}, {9, 3}, {12, 2}}};
  topology.nodes[7] = {foreign_guid, {{1, 3}}};

  xu_unit_s vendor = unit_with(b717_guid, 3, bytes({0x03, 0x00}));  // declares 1 and 2
  xu_unit_s absent = unit_with(c614_guid, 2, bytes({0x03}));
  const auto units = platform::match_and_probe_xu_units({vendor, absent}, topology.query());

  ASSERT_EQ(units.size(), 2);
  EXPECT_EQ(units[0].node_id, 5);
  ASSERT_EQ(units[0].probed.size(), 3) << "stops after num_controls answers";
  EXPECT_EQ(units[0].probed[0].selector, 1);
  EXPECT_EQ(units[0].probed[0].access_mask, 3u);
  EXPECT_TRUE(units[0].probed[0].listed);
  EXPECT_EQ(units[0].probed[1].selector, 2);
  EXPECT_TRUE(units[0].probed[1].listed);
  EXPECT_EQ(units[0].probed[2].selector, 9);
  EXPECT_FALSE(units[0].probed[2].listed);
  EXPECT_EQ(units[1].node_id, -1);
  EXPECT_TRUE(units[1].probed.isEmpty());
  EXPECT_EQ(*topology.asked_nodes.rbegin(), 63u) << "node ids above 63 are never tried";
}

TEST(match_and_probe_xu_units, probe_range_is_the_bitmap_width_and_32_answers_without_a_count) {
  topology_s topology;
  topology.nodes[0] = {b717_guid, {}};
  for (std::uint32_t s = 1; s <= 60; ++s) topology.nodes[0].masks[s] = 1;

  xu_unit_s narrow = unit_with(b717_guid, 20, bytes({0xFF}));  // selectors 1..8
  xu_unit_s uncounted = unit_with(b717_guid, 0, bytes({0, 0, 0, 0, 0, 0, 0, 0}));
  xu_unit_s no_bitmap = unit_with(b717_guid, 5, QByteArray());

  const auto units = platform::match_and_probe_xu_units({narrow, uncounted, no_bitmap}, topology.query());

  EXPECT_EQ(units[0].probed.size(), 8);
  EXPECT_EQ(units[1].probed.size(), 32);
  EXPECT_EQ(units[2].node_id, 0);
  EXPECT_TRUE(units[2].probed.isEmpty());
}

TEST(match_and_probe_xu_units, without_topology_access_the_units_come_back_unchanged) {
  xu_unit_s unit = unit_with(b717_guid, 2);
  unit.probed = {{7, 1, false}};
  const auto units = platform::match_and_probe_xu_units({unit}, {});
  ASSERT_EQ(units.size(), 1);
  EXPECT_EQ(units[0].node_id, -1);
  EXPECT_EQ(units[0].probed.size(), 1);
  EXPECT_TRUE(platform::match_and_probe_xu_units({}, topology_s{}.query()).isEmpty());
}

TEST(xu_node_for_binding, known_node_is_kept_while_it_answers_else_searched_again) {
  topology_s topology;
  topology.nodes[9] = {b717_guid, {{1, 3}}};
  xu_unit_s unit = unit_with(b717_guid, 2);

  unit.node_id = 9;
  EXPECT_EQ(platform::xu_node_for_binding(unit, topology.query()), 9);
  EXPECT_EQ(topology.requests, 1);

  unit.node_id = 4;  // the topology changed since the list was built
  EXPECT_EQ(platform::xu_node_for_binding(unit, topology.query()), 9);

  unit.guid = c614_guid;
  EXPECT_EQ(platform::xu_node_for_binding(unit, topology.query()), -1);
}

struct choice_case {
  std::string name;
  hal::device_profile_s profile;
  QList<xu_unit_s> units;
  int expected;
};

void PrintTo(const choice_case &c, std::ostream *os) { *os << c.name; }

class xu_unit_choice : public testing::TestWithParam<choice_case> {};

TEST_P(xu_unit_choice, picks_the_vendor_unit) {
  const choice_case &c = GetParam();
  EXPECT_EQ(hal::xu::choose_xu_unit(c.units, c.profile), c.expected);
}

const hal::device_profile_s &profile(device_model_e model) { return *hal::device_profile_for_model(model); }

hal::device_profile_s with_fixed_index(int index) {
  hal::device_profile_s p = profile(device_model_e::B717);
  p.xu_unit_index = index;
  return p;
}

hal::device_profile_s with_any_guid(device_model_e model) {
  hal::device_profile_s p = profile(model);
  p.xu_guid = GUID{};
  return p;
}

INSTANTIATE_TEST_SUITE_P(
    cameras, xu_unit_choice,
    testing::Values(choice_case{"no_units", profile(device_model_e::B717), {}, -1},
                    choice_case{
                        "c614_single_unit_by_scan", profile(device_model_e::C614), {unit_with(c614_guid, 4)}, 0},
                    choice_case{"c614_two_units_second_foreign",
                                profile(device_model_e::C614),
                                {unit_with(c614_guid, 4), unit_with(foreign_guid, 4)},
                                -1},
                    choice_case{"c614_two_units_second_is_vendor",
                                profile(device_model_e::C614),
                                {unit_with(foreign_guid, 4), unit_with(c614_guid, 4)},
                                1},
                    choice_case{"c614_second_unit_without_controls",
                                profile(device_model_e::C614),
                                {unit_with(foreign_guid, 4), unit_with(c614_guid, 0, bytes({0}))},
                                -1},
                    choice_case{"c614_second_unit_with_probed_controls_only",
                                profile(device_model_e::C614),
                                {unit_with(foreign_guid, 4), unit_with(c614_guid, 0, bytes({0}), 2)},
                                1},
                    choice_case{"c614_any_guid_never_takes_the_second_unit",
                                with_any_guid(device_model_e::C614),
                                {unit_with(foreign_guid, 4), unit_with(c614_guid, 4)},
                                -1},
                    choice_case{"b717_more_controls_wins",
                                profile(device_model_e::B717),
                                {unit_with(b717_guid, 5, bytes({0x1F})), unit_with(b717_guid, 8, bytes({0xFF}))},
                                1},
                    choice_case{"b717_equal_counts_first_wins",
                                profile(device_model_e::B717),
                                {unit_with(b717_guid, 8), unit_with(b717_guid, 8)},
                                0},
                    choice_case{"b717_count_from_bitmap",
                                profile(device_model_e::B717),
                                {unit_with(b717_guid, 2, bytes({0x03})), unit_with(b717_guid, 2, bytes({0xFF, 0x01}))},
                                1},
                    choice_case{"b717_count_from_probe",
                                profile(device_model_e::B717),
                                {unit_with(b717_guid, 3, bytes({0x07})), unit_with(b717_guid, 3, bytes({0x07}), 6)},
                                1},
                    choice_case{"d473_foreign_units_only",
                                profile(device_model_e::D473),
                                {unit_with(foreign_guid, 8), unit_with(b717_guid, 8)},
                                -1},
                    choice_case{"any_guid_takes_the_largest_valid_unit",
                                with_any_guid(device_model_e::D473),
                                {unit_with(foreign_guid, 3, bytes({0x07})), unit_with(no_unit_guid, 9),
                                 unit_with(b717_guid, 6, bytes({0x3F}))},
                                2},
                    choice_case{"fixed_index_whatever_its_guid",
                                with_fixed_index(1),
                                {unit_with(b717_guid, 8), unit_with(foreign_guid, 1)},
                                1},
                    choice_case{"fixed_index_of_an_invalid_unit_falls_back_to_the_scan",
                                with_fixed_index(1),
                                {unit_with(b717_guid, 8), unit_with(no_unit_guid, 8)},
                                0},
                    choice_case{"fixed_index_past_the_list_falls_back_to_the_scan",
                                with_fixed_index(2),
                                {unit_with(foreign_guid, 8), unit_with(b717_guid, 1)},
                                1}),
    [](const testing::TestParamInfo<choice_case> &info) { return info.param.name; });

TEST(xu_unit_candidate, counts_validity_and_controls) {
  const auto candidate = hal::xu::xu_unit_candidate_of(unit_with(b717_guid, 3, bytes({0xF0, 0x01}), 2));
  EXPECT_TRUE(candidate.valid);
  EXPECT_TRUE(candidate.has_controls);
  EXPECT_EQ(candidate.control_count, 5);
  EXPECT_EQ(candidate.guid, b717_guid);

  const auto empty = hal::xu::xu_unit_candidate_of(unit_with(no_unit_guid, 0, bytes({0})));
  EXPECT_FALSE(empty.valid);
  EXPECT_FALSE(empty.has_controls);
  EXPECT_EQ(empty.control_count, 0);
}

}  // namespace
