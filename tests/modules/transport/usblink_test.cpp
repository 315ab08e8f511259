// The USB transfer module through its table, against a device that speaks the protocol behind
// the driver's bulk codes in this process.
#include <usblink_if.h>

#include <compat/compat.h>

#include "../package/module_table.h"
#include "fake_bulk_device.h"

#include <cstring>
#include <string>

namespace {

using transport_test::ac_bytes;
using transport_test::as_block;
using transport_test::bytes;
using transport_test::tc_block;

// The fixture builds its fake device on this exact string and then opens the same string through
// the module, so an ordinary USBOpen lands in the fake.
const char *const device_path = "\\\\?\\usb#vid_6c1d&pid_2018#usblink_test#{d21b9083-2a1b-4e22-bf72-af1400e962fa}";

// Another device, on a path of its own below the first one's.
std::string device_named(const char *name) {
  // One backslash joins the two parts, so "pol_run" gives the base path, a backslash and pol_run.
  // Tests that loop over cases open a device of their own this way, so scripted input, recorded
  // output and faults left by one case cannot reach the next.
  std::string path(device_path);
  path.append(1, '\\');
  path.append(name);
  return path;
}

// Each test gets its own fake device, module table and open handle. Members are built in the order
// written and destroyed in reverse, so the device exists before SetUp opens it and outlives both
// the handle, which TearDown closes, and the table.
class usblink : public testing::Test {
 protected:
  // A failed ASSERT here skips the test body, but TearDown still runs. Capture starts only after
  // the open, so the logs the tests read begin with their own calls.
  void SetUp() override {
    ASSERT_NE(link.table, nullptr);
    dev = link->USBOpen(device_path);
    ASSERT_NE(dev, nullptr);
    compat_debug_capture(1);
  }
  void TearDown() override {
    compat_debug_capture(0);
    // dev is still null when SetUp stopped early, and the table may be null then too, so the call
    // through link has to depend on dev.
    if (dev) link->USBClose(dev);
  }
  // The block is built as bytes and copied over the struct, so ac_bytes must return at least
  // sizeof ac bytes. The tests below expect it to travel as a 32-byte phase.
  static ac_t command(std::uint16_t cmd, std::uint16_t tag, const bytes &params = {}) {
    ac_t ac;
    const bytes block = ac_bytes(cmd, tag, params);
    std::memcpy(&ac, block.data(), sizeof ac);
    return ac;
  }
  // Comparing raw bytes with what the device recorded also covers the fields that no test names.
  static bytes as_bytes(const ac_t &ac) {
    const auto *p = reinterpret_cast<const std::uint8_t *>(&ac);
    return bytes(p, p + sizeof ac);
  }

  transport_test::fake_bulk_device device{device_path};
  package_test::module_table<usblink_if> link{"usbxfer.dll", USBLINK_GUID};
  usblink_dev *dev = nullptr;
};

TEST(usblink_exports, answer_only_the_exact_identifier_and_name_the_module_usblink) {
  package_test::loaded_module module("usbxfer.dll");
  ASSERT_NE(module.handle(), nullptr);
  void *table = module.get_if(USBLINK_GUID);
  ASSERT_NE(table, nullptr);
  // Asking twice must give the same pointer: callers share one table instead of getting a new one
  // each.
  EXPECT_EQ(module.get_if(USBLINK_GUID), table);
  // The identifier is matched as exact text. One string here differs by having 49DA in capitals,
  // the other has 49da but stands in braces, and neither is accepted.
  EXPECT_EQ(module.get_if("812746A5-A5DB-49DA-AF3B-4E50BDD82662"), nullptr);
  EXPECT_EQ(module.get_if("{812746A5-A5DB-49da-AF3B-4E50BDD82662}"), nullptr);
  // QueryIF answers 0 for a match and nonzero for a mismatch, the reverse of a truth value.
  EXPECT_EQ(module.proc<int(const char *)>("QueryIF")(USBLINK_GUID), 0);
  EXPECT_NE(module.proc<int(const char *)>("QueryIF")("720F4E83-2445-410f-B160-8C0A447CDE40"), 0);
  EXPECT_STREQ(module.proc<const char *()>("GetName")(), "usblink");
  EXPECT_STREQ(module.proc<const char *()>("GetType")(), USBLINK_GUID);
  EXPECT_EQ(module.proc<int()>("GetVer")(), 256);
}

TEST(usblink_open, refuses_a_missing_path_a_missing_device_and_a_path_longer_than_the_handle_holds) {
  package_test::module_table<usblink_if> link{"usbxfer.dll", USBLINK_GUID};
  ASSERT_NE(link.table, nullptr);
  // This test does without the fixture because it checks the failing opens themselves, so capture
  // has to be on before the first USBOpen.
  compat_debug_capture(1);
  EXPECT_EQ(link->USBOpen(nullptr), nullptr);
  std::string log = compat::debug_take();
  EXPECT_NE(log.find("Err:NULL == lp_device_name\n"), std::string::npos) << log;

  const std::string missing = "\\\\?\\usb#vid_6c1d&pid_2018#nobody#{d21b9083-2a1b-4e22-bf72-af1400e962fa}";
  EXPECT_EQ(link->USBOpen(missing.c_str()), nullptr);
  log = compat::debug_take();
  // Error 2 is ERROR_FILE_NOT_FOUND. The log must carry the code, the path that was tried and the
  // calling thread.
  EXPECT_NE(log.find("GetLastError() = 2\n"), std::string::npos) << log;
  EXPECT_NE(log.find("device_name=" + missing + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("GetCurrentThreadId = "), std::string::npos) << log;

  // A device really exists at this 1100-character path, so the null result cannot come from a
  // missing device. Zero requests shows that the length was refused before the device was spoken
  // to.
  transport_test::fake_bulk_device device{std::string(1100, 'x')};
  EXPECT_EQ(link->USBOpen(std::string(1100, 'x').c_str()), nullptr);
  EXPECT_EQ(device.requests(), 0);

  EXPECT_EQ(link->USB_info(nullptr), nullptr);
  link->USBClose(nullptr);
  log = compat::debug_take();
  EXPECT_NE(log.find("Err: USB_info "), std::string::npos) << log;
  EXPECT_NE(log.find("Err: USBClose "), std::string::npos) << log;
  int count = 0;
  // The call succeeds with a count of 0 even though the fake device built above still exists at
  // this point.
  EXPECT_EQ(link->GetUSBDevCnt(&count), 0);
  EXPECT_EQ(count, 0);
  compat_debug_capture(0);
}

TEST_F(usblink, an_open_handle_answers_info_with_itself) { EXPECT_EQ(link->USB_info(dev), dev); }

TEST_F(usblink, t_recv_of_one_byte_more_than_a_phase_holds_sends_nothing) {
  // 0x10001 is one byte above the largest phase, 0x10000 or 65536 bytes. Both directions must
  // refuse it before the transfer command goes out, which is why the device may not have seen a
  // single request.
  bytes buffer(0x10001);
  EXPECT_NE(link->T_Recv(dev, buffer.data(), 0x10001), 0);
  EXPECT_NE(link->T_Send(dev, buffer.data(), 0x10001), 0);
  EXPECT_EQ(device.requests(), 0);
}

TEST_F(usblink, t_recv_of_a_full_phase_announces_it_and_gets_every_byte) {
  bytes data(0x10000);
  // Since 7 is odd, i * 7 cut to eight bits takes each value once in every 256 bytes. Lost or
  // shifted data therefore shows up, unless the shift is a multiple of 256.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  device.script_in(data);
  bytes buffer(0x10000);
  ASSERT_EQ(link->T_Recv(dev, buffer.data(), 0x10000), 0) << compat::debug_take();
  EXPECT_EQ(buffer, data);
  // This block is spelled out by hand, while other tests use tc_block. It reads " TC ", its own
  // size 0x10, direction 0x80 for device to host, and from byte 8 the length in little-endian
  // order: 00 00 01 00 is 0x10000.
  const bytes expected_tc = {0x20, 0x54, 0x43, 0x20, 0x10, 0x80, 0x00, 0x00,
                             0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(device.outs(), std::vector<bytes>{expected_tc});
}

TEST_F(usblink, t_send_sends_the_transfer_command_then_the_data) {
  bytes data = {1, 2, 3, 4, 5};
  ASSERT_EQ(link->T_Send(dev, data.data(), 5), 0) << compat::debug_take();
  // Direction 0x00 announces data from the host, and the five bytes follow as a transfer of their
  // own.
  EXPECT_EQ(device.outs(), (std::vector<bytes>{tc_block(0x00, 5), data}));
}

TEST_F(usblink, an_empty_phase_travels_as_a_zero_length_packet) {
  std::uint8_t none[1] = {0};
  std::uint8_t buffer[1] = {0x77};
  ASSERT_EQ(link->T_Send(dev, none, 0), 0) << compat::debug_take();
  ASSERT_EQ(link->T_Recv(dev, buffer, 0), 0) << compat::debug_take();
  // The byte must keep its 0x77, because a receive of length 0 may not touch the caller's buffer.
  EXPECT_EQ(buffer[0], 0x77);
  // The sending side produces two transfers, its command and an empty packet. The receiving side
  // adds only its command, since its empty packet travels towards the host.
  EXPECT_EQ(device.outs(), (std::vector<bytes>{tc_block(0x00, 0), bytes{}, tc_block(0x80, 0)}));
}

// Each way a transfer status can be wrong, and whether T_Recv and T_Send each name it.
TEST_F(usblink, a_wrong_transfer_status_fails_both_directions_with_its_text) {
  struct case_s {
    const char *what;
    transport_test::fake_faults_s faults;
    const char *recv_text;
    // Null means that T_Send must still fail but without naming the tag, as for tag 5.
    const char *send_text;
  };
  const case_s cases[] = {
      {"tag 5", {.ts_tag = 5}, "Err: 0 != ts.tag(5)", nullptr},
      {"state 3", {.ts_state = 3}, "Err: invalid ts state 3", "Err: invalid ts state 3"},
      {"magic", {.ts_bad_magic = true}, "Err: invalid ts magic", "Err: invalid ts magic"},
  };
  for (const auto &c : cases) {
    device.set_faults(c.faults);
    bytes buffer(4, 0);
    // Taking the log also empties it, so what is searched afterwards comes from the next call
    // alone. The check that T_Send does not mention ts.tag depends on this.
    compat::debug_take();
    EXPECT_NE(link->T_Recv(dev, buffer.data(), 4), 0) << c.what;
    std::string log = compat::debug_take();
    EXPECT_NE(log.find(c.recv_text), std::string::npos) << c.what << ": " << log;
    EXPECT_NE(link->T_Send(dev, buffer.data(), 4), 0) << c.what;
    log = compat::debug_take();
    if (c.send_text)
      EXPECT_NE(log.find(c.send_text), std::string::npos) << c.what << ": " << log;
    else
      EXPECT_EQ(log.find("ts.tag"), std::string::npos) << c.what << ": " << log;
  }
  device.set_faults({.ts_bad_magic = true});
  bytes buffer(4, 0);
  compat::debug_take();
  EXPECT_NE(link->T_Recv(dev, buffer.data(), 4), 0);
  const std::string log = compat::debug_take();
  // After a bad magic the received block is dumped in hex with no separators. 20 54 58 20 is " TX
  // " where " TS " was expected.
  EXPECT_NE(log.find("buffer[0]=20buffer[1]=54buffer[2]=58buffer[3]=20buffer[4]=00"), std::string::npos) << log;
}

// The driver completes a stalled or failed transfer with success and fewer bytes; the module
// counts them instead of reading on as if they had arrived.
TEST_F(usblink, short_stalled_failed_and_unanswered_transfers_fail) {
  struct case_s {
    const char *what;
    transport_test::fake_faults_s faults;
    // False selects the other branch below, where the exchange itself is faultless but no status
    // block has been scripted.
    bool script;
  };
  const case_s cases[] = {
      {"short data phase", {.short_in = 3}, true},
      {"stalled OUT pipe", {.stall_out = true}, true},
      {"failing driver call", {.fail_calls = true}, true},
      {"no status block", {}, false},
  };
  for (const auto &c : cases) {
    transport_test::fake_bulk_device quiet{device_named(c.what)};
    usblink_dev *other = link->USBOpen(quiet.path().c_str());
    ASSERT_NE(other, nullptr) << c.what;
    // short_in limits what one read returns. With 3, T_Recv gets 3 of its 8 bytes, while T_Send
    // gets its data out and then fails on the cut transfer status.
    quiet.set_faults(c.faults);
    bytes buffer(8, 0);
    if (c.script) {
      EXPECT_NE(link->T_Recv(other, buffer.data(), 8), 0) << c.what;
      EXPECT_NE(link->T_Send(other, buffer.data(), 8), 0) << c.what;
    } else {
      // The device takes the data but never sends its status.
      ac_t ac = command(USBLINK_CMD_POL_RUN, 1);
      quiet.set_faults({});
      EXPECT_NE(link->BulkOut(other, &ac, sizeof ac), -1);
      // pol_run has no data phase, so the status block is the first thing it tries to read, and
      // the device has none to give.
      EXPECT_NE(link->pol_run(other, &ac, nullptr, 0), 0) << c.what;
    }
    link->USBClose(other);
  }
}

TEST_F(usblink, bulk_calls_report_the_bytes_moved_and_refuse_missing_buffers) {
  bytes data = {9, 8, 7};
  // The bulk calls return the number of bytes moved, or -1 on failure, unlike T_Send and T_Recv,
  // where 0 means success.
  EXPECT_EQ(link->BulkOut(dev, data.data(), 3), 3);
  EXPECT_EQ(link->BulkOut(dev, nullptr, 3), -1);
  EXPECT_EQ(link->BulkIn(nullptr, nullptr, 3), -1);
  const std::string log = compat::debug_take();
  EXPECT_NE(log.find("Err: BulkOut "), std::string::npos) << log;
  EXPECT_NE(log.find("Err: BulkIn "), std::string::npos) << log;
}

// Every command: the command block goes out as given, its data phase in the direction its
// block or the table names, and the status block must echo the tag.
TEST_F(usblink, each_command_moves_its_block_its_data_phase_and_its_status) {
  struct case_s {
    const char *name;
    // A pointer to a table member lets each row pick the function to call, so one loop drives the
    // whole list.
    usblink_cmd_fn usblink_if::*slot;
    std::uint16_t cmd;
    bytes params;
    // The direction comes from different places. pol_xfer takes it from params[8], pom_xfer from
    // params[11] and prv_xfer from params[0], with 0x80 meaning in. For pom_run, 1 in params[9]
    // brings a data phase out and 2 brings none. The remaining commands have a fixed direction.
    int dir;  // -1 none, else 0x80 or 0
  };
  const case_s cases[] = {
      {"get_dev_inf", &usblink_if::get_dev_inf, 0x0001, {}, 0x80},
      {"get_dev_status", &usblink_if::get_dev_status, 0x0002, {}, 0x80},
      {"disconnect_dev", &usblink_if::disconnect_dev, 0x000F, {}, -1},
      {"pol_xfer in", &usblink_if::pol_xfer, 0x0101, {0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0}, 0x80},
      {"pol_xfer out", &usblink_if::pol_xfer, 0x0101, {}, 0x00},
      {"pol_run", &usblink_if::pol_run, 0x0102, {}, -1},
      {"pom_xfer in", &usblink_if::pom_xfer, 0x0201, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}, 0x80},
      {"pom_xfer out", &usblink_if::pom_xfer, 0x0201, {}, 0x00},
      {"pom_run with data", &usblink_if::pom_run, 0x0202, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0x00},
      {"pom_run without data", &usblink_if::pom_run, 0x0202, {0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, -1},
      {"prv_xfer in", &usblink_if::prv_xfer, 0x0301, {0x80, 0, 0, 0}, 0x80},
      {"prv_xfer out", &usblink_if::prv_xfer, 0x0301, {}, 0x00},
      {"get_dbg_info", &usblink_if::get_dbg_info, 0x0302, {}, 0x80},
  };
  // The tag is raised before use, so the rows run from 0x31 to 0x3D and a status block echoing an
  // old tag would be noticed.
  std::uint16_t tag = 0x30;
  for (const auto &c : cases) {
    transport_test::fake_bulk_device fresh{device_named(c.name)};
    usblink_dev *other = link->USBOpen(fresh.path().c_str());
    ASSERT_NE(other, nullptr);
    const ac_t ac = command(c.cmd, ++tag, c.params);
    bytes data(24);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0xA0 + i);
    if (c.dir == 0x80) fresh.script_in(data);
    // Input is handed out in the order it was scripted, so the status block has to be queued
    // behind the data phase.
    fresh.script_in(as_block(tag));
    // Incoming rows start from zeros, so equality with data proves that the bytes arrived. Rows
    // without a data phase are given the buffer as well and must leave it unused.
    bytes buffer(24, c.dir == 0x00 ? 0x5A : 0);
    ASSERT_EQ((link.table->*c.slot)(other, &ac, buffer.data(), 24), 0) << c.name << compat::debug_take();
    std::vector<bytes> expected = {tc_block(0x00, 32), as_bytes(ac)};
    if (c.dir == 0x80) {
      expected.push_back(tc_block(0x80, 24));
      EXPECT_EQ(buffer, data) << c.name;
    } else if (c.dir == 0x00) {
      expected.push_back(tc_block(0x00, 24));
      expected.push_back(bytes(24, 0x5A));
    }
    // Asking for the 16-byte status block is the last thing sent. That makes three transfers for a
    // command without data, four for one that reads and five for one that writes.
    expected.push_back(tc_block(0x80, 16));
    EXPECT_EQ(fresh.outs(), expected) << c.name;
    link->USBClose(other);
  }
}

TEST_F(usblink, a_block_with_another_code_or_magic_is_refused_before_anything_is_sent) {
  // 0x0101 is the code of pol_xfer, while pol_run accepts only 0x0102. The log has to name both
  // the function and the reason.
  ac_t ac = command(0x0101, 1);
  EXPECT_NE(link->pol_run(dev, &ac, nullptr, 0), 0);
  std::string log = compat::debug_take();
  EXPECT_NE(log.find("Err: pol_run "), std::string::npos) << log;
  EXPECT_NE(log.find("Err: invalid ac cmd"), std::string::npos) << log;
  ac = command(0x0102, 1);
  std::memcpy(ac.magic, " AX ", 4);
  EXPECT_NE(link->pol_run(dev, &ac, nullptr, 0), 0);
  log = compat::debug_take();
  EXPECT_NE(log.find("Err: invalid ac magic"), std::string::npos) << log;
  EXPECT_EQ(device.requests(), 0);
}

TEST_F(usblink, buffers_are_required_where_the_command_reads_or_writes_one) {
  ac_t ac = command(USBLINK_CMD_GET_DEV_INF, 1);
  EXPECT_NE(link->get_dev_inf(dev, &ac, nullptr, 0), 0);
  ac = command(USBLINK_CMD_PRV_XFER, 1);
  EXPECT_NE(link->prv_xfer(dev, &ac, nullptr, 0), 0);
  ac = command(USBLINK_CMD_POL_RUN, 1);
  // A length without a buffer is refused, but a null buffer with length 0 is valid for pol_run, as
  // the last call of this test shows.
  EXPECT_NE(link->pol_run(dev, &ac, nullptr, 4), 0);
  EXPECT_NE(link->pol_run(dev, nullptr, nullptr, 0), 0);
  // The count is checked before the good call below, which does reach the device.
  EXPECT_EQ(device.requests(), 0);
  device.script_in(as_block(1));
  EXPECT_EQ(link->pol_run(dev, &ac, nullptr, 0), 0) << compat::debug_take();
}

TEST_F(usblink, pom_xfer_with_an_unknown_direction_sends_its_block_and_no_data) {
  const ac_t ac = command(USBLINK_CMD_POM_XFER, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40});
  bytes buffer(8);
  EXPECT_NE(link->pom_xfer(dev, &ac, buffer.data(), 8), 0);
  const std::string log = compat::debug_take();
  EXPECT_NE(log.find("Err: td_dir invalid 40"), std::string::npos) << log;
  // The direction is checked only after the command block has gone out. pom_xfer then gives up
  // without asking for the status block, so the device is left with a command that was never
  // finished.
  EXPECT_EQ(device.outs(), (std::vector<bytes>{tc_block(0x00, 32), as_bytes(ac)}));
}

// Each way the status block can be wrong, checked in the order magic, mark, status, tag.
TEST_F(usblink, a_wrong_status_block_fails_the_command_with_its_text) {
  struct case_s {
    bytes as;
    const char *text;
  };
  const case_s cases[] = {
      {as_block(7, 0, 0xFFFF, " AX "), "Err: invalid as magic"},
      {as_block(8, 0, 0x0000), "Err: invalid as mark 0"},
      {as_block(8, 2), "Err: invalid as status 2"},
      {as_block(8), "Err: invalid as tag <7,8>"},
  };
  for (const auto &c : cases) {
    const ac_t ac = command(USBLINK_CMD_DISCONNECT_DEV, 7);
    device.script_in(c.as);
    compat::debug_take();
    EXPECT_NE(link->disconnect_dev(dev, &ac, nullptr, 0), 0) << c.text;
    const std::string log = compat::debug_take();
    EXPECT_NE(log.find(c.text), std::string::npos) << log;
    EXPECT_NE(log.find("Err: disconnect_dev "), std::string::npos) << log;
  }
}

TEST_F(usblink, failed_phases_name_the_record_they_were_reading) {
  struct case_s {
    usblink_cmd_fn usblink_if::*slot;
    std::uint16_t cmd;
    const char *text;
  };
  const case_s cases[] = {
      {&usblink_if::get_dev_inf, USBLINK_CMD_GET_DEV_INF, "Err: T_Recv data_get_dev_info_t failed ret="},
      {&usblink_if::get_dbg_info, USBLINK_CMD_GET_DBG_INFO, "Err: T_Recv data_get_dbg_info_t failed ret="},
      {&usblink_if::get_dev_status, USBLINK_CMD_GET_DEV_STATUS, "Err: T_Recv ad_buf failed"},
  };
  for (const auto &c : cases) {
    transport_test::fake_bulk_device fresh{device_named(c.text)};
    usblink_dev *other = link->USBOpen(fresh.path().c_str());
    ASSERT_NE(other, nullptr);
    // Blocks of 16 bytes pass; the 24-byte data phase comes short.
    fresh.set_faults({.short_in = 20});
    const ac_t ac = command(c.cmd, 1);
    bytes buffer(24);
    compat::debug_take();
    EXPECT_NE((link.table->*c.slot)(other, &ac, buffer.data(), 24), 0) << c.text;
    const std::string log = compat::debug_take();
    EXPECT_NE(log.find(c.text), std::string::npos) << log;
    link->USBClose(other);
  }
  // Here the command block itself cannot be sent, so the failure is reported before any data
  // phase. This text carries no "ret=" value, unlike the first two rows above, and the last check
  // pins that.
  device.set_faults({.stall_out = true});
  const ac_t ac = command(USBLINK_CMD_GET_DEV_STATUS, 1);
  bytes buffer(8);
  compat::debug_take();
  EXPECT_NE(link->get_dev_status(dev, &ac, buffer.data(), 8), 0);
  const std::string log = compat::debug_take();
  EXPECT_NE(log.find("Err: send ac failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("Err: send ac failed ret="), std::string::npos) << log;
}

}  // namespace
