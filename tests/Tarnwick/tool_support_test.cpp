// The tool's small functions: the private-area transfer and the id byte through a scripted engine,
// the device query's stage check, the tracking allocator, the title values from "tools_cfg.json",
// the drive-letter helpers and the engine extraction's fixed output.
#include "tool_support.h"
#include "tarnwick_dlg.h"
#include "update_mode.h"

#include <cfgjson_if.h>
#include <if_center.h>
#include <ruvel_ioctl.h>

#include <compat/compat.h>
#include <compat/drives.h>

#include "child_process.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A scripted engine: a device with a 64-byte private area and a stage; every call is recorded.
struct scripted_device {
  // A write replaces the whole area, so a later read in the same test returns what the last
  // successful write left here.
  std::array<unsigned char, 64> area{};
  int stage = STAGE_POL;
  int query_result = 0;
  // Nonzero makes a transfer fail before it touches the area or the caller's buffer. The attempt
  // is still recorded, which is how tests count calls after a failure.
  int xfer_result = 0;
  std::vector<int> directions;
  std::vector<int> lengths;
  // One copy of the area per successful write; a failed write shows up in directions but not here.
  std::vector<std::array<unsigned char, 64>> written;
};
// The scripted functions ignore their first argument and find the current test's device through
// this pointer. It is valid only between SetUp and TearDown.
scripted_device *device = nullptr;

// Fills both outputs even when it returns a failure, so a caller that looked only at the stage
// would wrongly accept a failed query.
int scripted_get_dev_info(void *, const char *, int *stage, int *value) {
  *stage = device->stage;
  *value = 64;
  return device->query_result;
}

int scripted_xfer(int *, const char *, int direction, void *buf, int len) {
  device->directions.push_back(direction);
  device->lengths.push_back(len);
  if (device->xfer_result != 0) return device->xfer_result;
  // 0x80 moves data from the device to the caller, and any other direction moves it to the device.
  // The copy is always 64 bytes whatever len says, so the buffer must hold a whole area.
  if (direction == 0x80) {
    memcpy(buf, device->area.data(), 64);
  } else {
    memcpy(device->area.data(), buf, 64);
    device->written.push_back(device->area);
  }
  return 0;
}

// The braces clear the members that are not set here, so the query and the transfer are the only
// engine functions a test can reach.
burncore_if scripted_engine() {
  burncore_if engine{};
  engine.DorvatGetDevInfo = scripted_get_dev_info;
  engine.DorvatDataXfer = scripted_xfer;
  return engine;
}

// GoogleTest builds a new fixture for each test, so the area, the results and the recorded calls
// start from their defaults. Debug output is captured for the whole test, which lets a test read
// the tool's messages with debug_take().
class tool_support : public testing::Test {
 protected:
  void SetUp() override {
    device = &device_;
    compat_debug_capture(1);
  }
  void TearDown() override {
    compat_debug_capture(0);
    device = nullptr;
  }
  scripted_device device_;
  burncore_if engine_ = scripted_engine();
  // The scripted functions never look at the path, but it must not be null, because DataXfer
  // refuses a null path.
  const char *path_ = "\\\\?\\usb#vid_6c1d&pid_2018#1#{d21b9083-2a1b-4e22-bf72-af1400e962fa}";
};

TEST_F(tool_support, data_xfer_refuses_wrong_arguments_without_calling_the_engine) {
  // 80 bytes, so that the row asking for 65 has real memory behind it.
  unsigned char buffer[80] = {};
  struct case_s {
    const char *name;
    const burncore_if *engine;
    const char *path;
    int direction;
    void *buffer;
    int length;
  };
  // Each row differs from a valid call (engine, path, 0x80, buffer, 64) in a single argument, so a
  // nonzero result points to the check on that argument.
  const case_s cases[] = {
      {"no engine", nullptr, path_, 0x80, buffer, 64},      {"no path", &engine_, nullptr, 0x80, buffer, 64},
      {"no buffer", &engine_, path_, 0x80, nullptr, 64},    {"63 bytes", &engine_, path_, 0x80, buffer, 63},
      {"65 bytes", &engine_, path_, 0x80, buffer, 65},      {"direction 1", &engine_, path_, 1, buffer, 64},
      {"direction 0x81", &engine_, path_, 0x81, buffer, 64}};
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(DataXfer(c.engine, nullptr, c.path, c.direction, c.buffer, c.length), 0);
  }
  EXPECT_TRUE(device_.directions.empty()) << "no call reached the engine";
  EXPECT_NE(compat::debug_take().find("Err:DataXfer"), std::string::npos);
}

// ReadPrivate must reach the engine as direction 0x80 and WritePrivate as 0. On failure DataXfer
// replaces the engine's 7 with its own nonzero value, unlike GetDevInfo, which hands the engine's
// result on.
TEST_F(tool_support, data_xfer_passes_the_direction_and_turns_an_engine_failure_into_a_line_number) {
  unsigned char buffer[64] = {};
  EXPECT_EQ(ReadPrivate(&engine_, nullptr, path_, buffer, 64), 0);
  EXPECT_EQ(WritePrivate(&engine_, nullptr, path_, buffer, 64), 0);
  EXPECT_EQ(device_.directions, (std::vector<int>{0x80, 0}));
  device_.xfer_result = 7;
  int ret = DataXfer(&engine_, nullptr, path_, 0x80, buffer, 64);
  EXPECT_NE(ret, 0);
  EXPECT_NE(ret, 7) << "a line number of the tool, not the engine's result";
  // The space after the colon separates this message, for a failed engine call, from the
  // "Err:DataXfer" of refused arguments.
  EXPECT_NE(compat::debug_take().find("Err: DataXfer"), std::string::npos);
}

TEST_F(tool_support, set_usb_id_rewrites_byte_0_and_keeps_the_other_63) {
  // Cut to a byte, the products run 0x00, 0x11, 0x22 and so on, with 0x110 becoming 0x10 at i =
  // 16. No two of the 64 are equal, so a shifted or lost byte would show in the comparison.
  for (int i = 0; i < 64; ++i) device_.area[i] = static_cast<unsigned char>(i * 0x11);
  device_.area[0] = 0xFF;
  // Copied now because the scripted write below replaces the device's area.
  const std::array<unsigned char, 64> before = device_.area;

  // 0x55 is neither the stored 0xFF nor zero, so reading 0xFF shows that the value came from the
  // device.
  unsigned char id = 0x55;
  ASSERT_EQ(GetUsbID(&engine_, nullptr, path_, &id), 0);
  EXPECT_EQ(id, 0xFF);
  // SetUsbID reads the area, changes byte 0 and writes all 64 bytes back; that is how the other 63
  // survive.
  ASSERT_EQ(SetUsbID(&engine_, nullptr, path_, 0), 0);
  ASSERT_EQ(device_.written.size(), 1u);
  EXPECT_EQ(device_.written[0][0], 0x00);
  EXPECT_TRUE(std::equal(before.begin() + 1, before.end(), device_.written[0].begin() + 1));
  ASSERT_EQ(SetUsbID(&engine_, nullptr, path_, 2), 0);
  ASSERT_EQ(GetUsbID(&engine_, nullptr, path_, &id), 0);
  EXPECT_EQ(id, 2);
  // Comparing with a list of the same size filled with 64 checks every transfer without fixing how
  // many there were.
  EXPECT_EQ(device_.lengths, std::vector<int>(device_.lengths.size(), 64)) << "always the whole 64-byte area";
}

TEST_F(tool_support, get_and_set_usb_id_report_a_failed_read_and_write_nothing) {
  device_.xfer_result = 9;
  unsigned char id = 0x55;
  EXPECT_NE(GetUsbID(&engine_, nullptr, path_, &id), 0);
  EXPECT_EQ(id, 0) << "the id is cleared before the read";
  EXPECT_NE(SetUsbID(&engine_, nullptr, path_, 2), 0);
  // The first 0x80 is GetUsbID's read, the second is the read SetUsbID starts with. A 0 after them
  // would mean that an area never received had been written to the device.
  EXPECT_EQ(device_.directions, (std::vector<int>{0x80, 0x80})) << "no write after a failed read";
}

TEST_F(tool_support, get_dev_info_accepts_only_the_two_burn_stages) {
  struct case_s {
    int stage;
    int engine_result;
    bool ok;
  };
  // The last row pairs a valid stage with a failing engine: the stage is filled in, yet the call
  // must still fail, and with the engine's 5.
  const case_s cases[] = {
      {STAGE_POL, 0, true}, {STAGE_POM, 0, true}, {0, 0, false}, {240, 0, false}, {STAGE_POL, 5, false}};
  for (const case_s &c : cases) {
    SCOPED_TRACE(std::to_string(c.stage) + " / " + std::to_string(c.engine_result));
    device_.stage = c.stage;
    device_.query_result = c.engine_result;
    int stage = -1, value = -1;
    int ret = GetDevInfo(&engine_, nullptr, path_, &stage, &value);
    EXPECT_EQ(ret == 0, c.ok);
    if (c.engine_result != 0) {
      EXPECT_EQ(ret, c.engine_result) << "the engine's result is passed on";
    }
    int mode = -1;
    // GetUsbMode has to succeed in exactly the rows where GetDevInfo does, so callers that want
    // only the mode get the same stage check.
    EXPECT_EQ(GetUsbMode(&engine_, nullptr, path_, &mode) == 0, c.ok);
  }
  int stage = 0;
  EXPECT_NE(GetUsbMode(nullptr, nullptr, path_, &stage), 0) << "no engine bound";
}

TEST(tool_allocator, records_cut_names_count_and_release_what_it_handed_out) {
  // The allocator's records are global, so the exact counts and totals below need a fresh start.
  osal_mem_init();
  // Longer than a record keeps: the first 79 characters are stored, and the stored name is still
  // terminated.
  const std::string long_name(100, 'n');
  void *a = osal_malloc(100, long_name.c_str(), 11);
  void *b = osal_malloc(200, "second", 22);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(g_osal_mem.count, 2);
  EXPECT_EQ(std::string(g_osal_mem.records[0].name), long_name.substr(0, 79));
  EXPECT_EQ(g_osal_mem.records[1].index, 1u);
  EXPECT_EQ(g_osal_mem.records[1].line, 22u);
  int total = 0, max = 0, limit = 0;
  osal_get_total(&total), osal_get_max(&max), osal_get_limit(&limit);
  EXPECT_EQ(total, 300);
  EXPECT_EQ(max, 300);
  EXPECT_EQ(limit, 32768);
  EXPECT_EQ(osal_check_ptr(a), 0);

  // osal_free returns 1 here and also for the unknown pointer further down, so its result does not
  // tell whether a block was released. osal_check_ptr and the log do.
  EXPECT_EQ(osal_free(a, "caller", 33), 1);
  EXPECT_NE(osal_check_ptr(a), 0);
  osal_get_total(&total), osal_get_max(&max);
  EXPECT_EQ(total, 200);
  EXPECT_EQ(max, 300) << "the highest total stays";

  compat_debug_capture(1);
  int unknown = 0;
  EXPECT_EQ(osal_free(&unknown, "caller", 44), 1) << "a pointer it never handed out is not freed";
  const std::string log = compat::debug_take();
  EXPECT_NE(log.find("NOT valid"), std::string::npos);
  EXPECT_NE(log.find("FREE Err:"), std::string::npos);

  // The second block is still held, so 200 + 40000 = 40200 passes the limit of 32768. The limit
  // only brings a warning; the memory is handed out all the same.
  void *big = osal_malloc(40000, "big", 55);
  ASSERT_NE(big, nullptr);
  EXPECT_NE(compat::debug_take().find("Warn: g_osal_mem.max=40200 > g_osal_mem.limit=32768"), std::string::npos);
  compat_debug_capture(0);

  // Drops the records of b and big, which the test does not free itself, and also resets the
  // highest total, which a single osal_free leaves as it was.
  osal_free_all();
  EXPECT_EQ(g_osal_mem.count, 0);
  osal_get_total(&total), osal_get_max(&max);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(max, 0);
  EXPECT_EQ(g_osal_mem.malloc_cnt, 0);
}

// The JSON module from the build folder, as the tool loads it beside itself.
class tool_title : public testing::Test {
 protected:
  void SetUp() override {
    // cfg_ comes from the loaded module and must not be used after unload_plugin. If the assertion
    // below fails, the test body is skipped but TearDown still runs, so unload_plugin also meets
    // the entry of a failed load.
    cfg_ = static_cast<const cfgjson_if *>(load_plugin(&entry_, CFGJSON_DLL, CFGJSON_GUID));
    ASSERT_NE(cfg_, nullptr);
    path_ = (std::filesystem::path(getenv("COMPAT_ROOT")) / "tools_cfg.json").string();
  }
  void TearDown() override { unload_plugin(&entry_); }
  // Opening the file truncates it, and the temporary stream closes at the end of the statement, so
  // the tool finds exactly this text when it reads next.
  void write(const std::string &text) { std::ofstream(path_) << text; }

  interface_entry entry_{};
  const cfgjson_if *cfg_ = nullptr;
  std::string path_;
};

TEST_F(tool_title, name_and_version_come_from_the_tools_section) {
  struct case_s {
    const char *json;
    int ok;
    const char *name;
    const char *ver;
  };
  // An empty value counts as found, a missing key does not: "ver": "" succeeds, while leaving ver
  // out fails. The name read before that failure stays in its buffer.
  const case_s cases[] = {
      {R"({"TOOLS": {"name": "VelkBurn", "ver": "V3.0"}})", 1, "VelkBurn", "V3.0"},
      {R"({"TOOLS": {"name": "", "ver": ""}})", 1, "", ""},
      {R"({"TOOLS": {"name": "OnlyName", "ver": ""}})", 1, "OnlyName", ""},
      {R"({"TOOLS": {"name": "NoVersion"}})", 0, "NoVersion", ""},
      {R"({"OTHER": {}})", 0, "", ""},
      {"not json", 0, "", ""},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.json);
    write(c.json);
    char name[TOOL_TEXT_LEN], ver[TOOL_TEXT_LEN];
    // Filled without a terminator, so the empty strings expected from the failing rows show that
    // GetToolParam sets both buffers even when it fails.
    memset(name, 'x', sizeof name);
    memset(ver, 'x', sizeof ver);
    EXPECT_EQ(GetToolParam(cfg_, path_.c_str(), name, ver) == 0, c.ok == 1);
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(ver, c.ver);
  }
}

TEST_F(tool_title, a_value_longer_than_the_buffer_is_refused_and_nothing_spills) {
  write(std::string(R"({"TOOLS": {"name": ")") + std::string(300, 'L') + R"(", "ver": "1"}})");
  // Two char arrays in one struct have no padding between them, so the first byte written past
  // name would land in the canary.
  struct guarded {
    char name[TOOL_TEXT_LEN];
    char canary[16];
  } g;
  memset(&g, 0x5A, sizeof g);
  char ver[TOOL_TEXT_LEN];
  EXPECT_NE(GetToolParam(cfg_, path_.c_str(), g.name, ver), 0);
  EXPECT_EQ(std::string(g.canary, sizeof g.canary), std::string(sizeof g.canary, '\x5A'));
  // A refused value leaves an empty string, not the part that would have fitted.
  EXPECT_EQ(strnlen(g.name, sizeof g.name), 0u);

  write(R"({"TOOLS": {"name": "A", "ver": "B", "pom_wait_ms": "1500"}})");
  UINT32 wait = 60000;
  EXPECT_EQ(GetToolNumber(cfg_, path_.c_str(), "pom_wait_ms", &wait), 0);
  EXPECT_EQ(wait, 1500u);
  // A missing key fails and leaves the variable alone, so a caller can put its default there
  // first.
  UINT32 kept = 60000;
  EXPECT_NE(GetToolNumber(cfg_, path_.c_str(), "missing", &kept), 0);
  EXPECT_EQ(kept, 60000u);
}

TEST(tool_device_helpers, guid_compare_names_the_part_that_differs) {
  GUID a = GUID_DEVINTERFACE_PKG_USB, b = a;
  EXPECT_EQ(GUID_compare(&a, &b), 0);
  EXPECT_NE(GUID_compare(nullptr, &b), 0);
  EXPECT_NE(GUID_compare(&a, nullptr), 0);
  GUID d1 = a, d2 = a, d4 = a;
  // Each copy has one flipped bit, in Data1, Data3 or the last byte of Data4. The last byte is
  // chosen so that a comparison stopping early would miss it.
  d1.Data1 ^= 1, d2.Data3 ^= 1, d4.Data4[7] ^= 1;
  const int r1 = GUID_compare(&d1, &a), r2 = GUID_compare(&d2, &a), r4 = GUID_compare(&d4, &a);
  EXPECT_NE(r1, 0);
  EXPECT_NE(r2, 0);
  EXPECT_NE(r4, 0);
  EXPECT_NE(r1, r2);
  EXPECT_NE(r2, r4);
}

TEST(tool_device_helpers, drive_letters_from_unit_masks_and_their_check) {
  // Bit 0 stands for 'A', so bit 4 gives 'A' + 4 = 'E'.
  EXPECT_EQ(unitmask_to_letter(1u << 4), 'E');
  EXPECT_EQ(unitmask_to_letter((1u << 4) | (1u << 7)), 'E') << "the lowest set bit";
  // With no bit found the result is 'A' + 26 = '[', the character after 'Z'. It is no drive
  // letter, and check_disk_letter refuses it below.
  EXPECT_EQ(unitmask_to_letter(1u << 30), '[') << "no bit among the first 26";
  EXPECT_EQ(check_disk_letter('E'), 0);
  EXPECT_EQ(check_disk_letter('Z'), 0);
  EXPECT_NE(check_disk_letter('e'), 0);
  EXPECT_NE(check_disk_letter('['), 0);
  EXPECT_NE(check_disk_letter('1'), 0);
}

}  // namespace

namespace {

TEST(tool_drive_scan, present_letters_and_their_kinds_from_the_drive_table) {
  const std::string folder = std::string(getenv("COMPAT_ROOT")) + "/volume_e";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(compat_add_drive('E', folder.c_str()), 1);
  disk_info table[DISK_COUNT];
  ASSERT_EQ(disk_info_scan(table, DISK_COUNT), 0);
  EXPECT_TRUE(table['E' - 'A'].present);
  // The table is indexed by letter, so 'E' - 'A' = 4 is the entry of drive E.
  EXPECT_EQ(table['E' - 'A'].type, DRIVE_REMOVABLE);
  EXPECT_EQ(table['C' - 'A'].type, DRIVE_FIXED);
  EXPECT_EQ(table['Z' - 'A'].type, DRIVE_FIXED);
  EXPECT_FALSE(table['F' - 'A'].present);
  EXPECT_EQ(GetDriveTypeA("F:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  // A lower-case letter without a backslash finds the same drive.
  EXPECT_EQ(GetDriveTypeA("e:"), static_cast<UINT>(DRIVE_REMOVABLE));
  // A buffer too small gets the size it needs: "C:\", "E:\", "Z:\" and the final terminator.
  char small[4];
  EXPECT_EQ(GetLogicalDriveStringsA(sizeof small, small), 13u);
  char roots[16];
  // On success the final terminator is not counted: three roots of four characters each give 12,
  // against the 13 reported as the needed size.
  EXPECT_EQ(GetLogicalDriveStringsA(sizeof roots, roots), 12u);
  EXPECT_EQ(std::string(roots, 12), std::string("C:\\\0E:\\\0Z:\\\0", 12));
  // Takes out the drive added above, so that tests running later in this process do not find it.
  compat_remove_drive('E');
}

}  // namespace

namespace {

TEST(tool_engine_extraction, the_engine_is_written_only_to_its_fixed_file_beside_the_tool) {
  const std::string root = getenv("COMPAT_ROOT");
  const std::string package = root + "/firmware.pkg";
  // This text is no package, so a nonzero result could also come from failing to read it. The "is
  // not the tool's own" message checked after the loop shows the path check at work.
  std::ofstream(package) << "not looked at";
  compat_debug_capture(1);
  struct case_s {
    const char *name;
    std::string path;
  };
  const case_s cases[] = {
      {"another folder", compat::platform_path(root) + "\\dorvat.dll"},
      {"another name beside the tool", compat::platform_path(test_support::program_folder()) + "\\other.dll"},
      {"a relative path", "dorvat.dll"}};
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    // A relative name reaches whatever lies in the current folder (the build's own engine, say):
    // that file must stay as it was.
    const std::string host = compat::host_path(c.path);
    const bool existed = std::filesystem::exists(host);
    const auto before = existed ? std::filesystem::last_write_time(host) : std::filesystem::file_time_type{};
    EXPECT_NE(get_dorvat_from_pkg(package.c_str(), c.path.c_str()), 0);
    EXPECT_EQ(std::filesystem::exists(host), existed) << "nothing is written";
    if (existed) {
      // A file rewritten in place would still exist; only its time would give the write away.
      EXPECT_EQ(std::filesystem::last_write_time(host), before);
    }
  }
  EXPECT_NE(compat::debug_take().find("is not the tool's own"), std::string::npos);
  compat_debug_capture(0);
  EXPECT_NE(get_dorvat_from_pkg(nullptr, "x"), 0);
  EXPECT_NE(get_dorvat_from_pkg(package.c_str(), nullptr), 0);
}

}  // namespace
