// Looking controls up in the table that maps each code onto DirectShow.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/windows/controls/uvc_control_table.h"

namespace {

using hal::uvc_control_code_e;
using win_dshow::find_uvc_control;
using win_dshow::uvc_control_interface_e;

TEST(uvc_control_table, lookups_find_interface_and_property_of_each_code) {
  struct row_s {
    int code;
    uvc_control_interface_e interface_kind;
    int property_id;
  };
  // Codes are written in hex or decimal, 4108 being 0x100C. A property number means nothing
  // without its interface: 6 occurs here on both, for code 0x000C and for code 0x1006.
  const row_s rows[] = {
      {0x000C, uvc_control_interface_e::video_proc_amp, 6}, {0x000A, uvc_control_interface_e::video_proc_amp, 7},
      {0x0004, uvc_control_interface_e::video_proc_amp, 9}, {0x0005, uvc_control_interface_e::video_proc_amp, 13},
      {4108, uvc_control_interface_e::camera_control, 0},   {4109, uvc_control_interface_e::camera_control, 1},
      {4106, uvc_control_interface_e::camera_control, 3},   {0x1006, uvc_control_interface_e::camera_control, 6},
  };
  for (const auto &row : rows) {
    const auto *entry = find_uvc_control(uvc_control_code_e(row.code));
    ASSERT_NE(entry, nullptr) << row.code;
    EXPECT_EQ(int(entry->code), row.code);
    EXPECT_EQ(entry->interface_kind, row.interface_kind) << row.code;
    EXPECT_EQ(entry->property_id, row.property_id) << row.code;
  }
}

TEST(uvc_control_table, codes_outside_the_table_are_no_controls) {
  // 0x000B falls in a gap between two codes that the table does have, 0x000A and 0x000C, so a
  // lookup by range or by nearest code would fail here.
  for (int code : {0x0000, 0x000B, 0x0010, 0x1000, 0x100F, -1}) {
    EXPECT_EQ(find_uvc_control(uvc_control_code_e(code)), nullptr) << code;
  }
}

TEST(uvc_control_table, only_the_thirteen_user_controls_carry_a_name_in_listing_order) {
  std::vector<int> named;
  std::set<int> codes;
  for (const auto &entry : win_dshow::uvc_control_table) {
    codes.insert(int(entry.code));
    // Compares addresses, not contents: if two entries shared a code, the lookup could return just
    // one of them and the other would fail this check.
    EXPECT_EQ(find_uvc_control(entry.code), &entry) << "codes must be unique";
    // An entry without a display name can still be looked up by code. With 18 codes and 13 names,
    // five entries are of that kind.
    if (entry.display_name) named.push_back(int(entry.code));
  }
  EXPECT_EQ(codes.size(), 18u);
  // brightness, contrast, hue, saturation, sharpness, gamma, white balance, gain, pan, tilt,
  // zoom, exposure, focus
  EXPECT_EQ(named, (std::vector<int>{2, 3, 6, 7, 8, 9, 10, 4, 4108, 4109, 4106, 4100, 4102}));
  EXPECT_STREQ(find_uvc_control(uvc_control_code_e::pan)->display_name, "平移");
  EXPECT_STREQ(find_uvc_control(uvc_control_code_e::white_balance)->display_name, "白平衡");
}

}  // namespace
