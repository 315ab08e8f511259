// usblink and scsicmd against the device host as a process of its own: Ruvel with the simulated
// burn-mode device behind CreateFileA and DeviceIoControl, and a camera with a storage volume that
// the update sequence switches into burn mode.
#include <scsicmd_if.h>
#include <usblink_if.h>

#include "devhost/host_process.h"

#include <child_process.h>
#include <compat/compat.h>
#include <compat/devhost.h>
#include <ruvel_ioctl.h>

#include "../package/module_table.h"
#include "../read_only_memory.h"
#include "notice_listener.h"

#include <cstring>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

const std::string camera_path =
    "\\\\?\\usb#vid_7a51&pid_b717&mi_00#7&11d3e5a7&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";

// The raw string keeps the JSON escapes as they are, so the four backslashes in the path decode to
// two when the host parses it. The storage letter has to match the one passed to open_usb, 'E'.
const char *const scenario_text = R"({
  "cameras": [{
    "name": "VelkCam B717", "vid": "7A51", "pid": "B717", "serial": "B717A2411000042",
    "path": "\\\\?\\usb#vid_7a51&pid_b717&mi_00#7&11d3e5a7&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
    "extension_units": [
      {"guid": "{6C1D2018-6311-4A2E-BA2C-6890EB334016}", "unit_id": 2, "num_controls": 1, "controls": "01"}
    ],
    "formats": [{"subtype": "MJPG", "width": 640, "height": 480, "fps": [30]}],
    "storage": {"letter": "E"}
  }],
  "microphones": []
})";

// Stores the low byte first, whatever the byte order of the host: put_le(ac, 8, 0x2000, 8) writes
// 00 20 and six zero bytes at offsets 8 to 15. Nothing checks the bounds, so offset plus width
// must stay inside ac_t, and width must not exceed 8.
void put_le(ac_t &ac, int offset, std::uint64_t value, int width) {
  auto *block = reinterpret_cast<std::uint8_t *>(&ac);
  for (int i = 0; i < width; ++i) block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The block starts zeroed, so a parameter that a test does not set goes out as zero. The transfers
// that leave the direction alone rely on this: they send data to the device.
ac_t command(std::uint16_t cmd, std::uint16_t tag) {
  ac_t ac{};
  std::memcpy(ac.magic, USBLINK_AC_MAGIC, 4);
  ac.cmd = cmd;
  ac.tag = tag;
  return ac;
}

// Stops at the first match and writes the path only then, so a caller's string is unchanged while
// the answer is false. A null path asks only whether the event was heard.
bool interface_event(const std::vector<transport_test::notice_s> &heard, WPARAM event, std::string *path = nullptr) {
  for (const auto &notice : heard)
    if (notice.type == DBT_DEVTYP_DEVICEINTERFACE && notice.event == event &&
        notice.interface_class == GUID_DEVINTERFACE_PKG_USB) {
      if (path) *path = notice.path;
      return true;
    }
  return false;
}

class transport_on_driver : public testing::Test {
 protected:
  void SetUp() override {
    const std::string scenario = std::string(compat_root()) + "/transport_scenario.json";
    // The temporary stream closes at the end of this statement, so the whole scenario is on disk
    // before the host process is told to read it.
    std::ofstream(scenario) << scenario_text;
    std::string error;
    ASSERT_TRUE(host_.start(test_support::program_folder(), scenario, error)) << error;
    ASSERT_NE(link.table, nullptr);
    ASSERT_NE(scsi.table, nullptr);
    compat_debug_capture(1);
  }
  void TearDown() override {
    compat_debug_capture(0);
    host_.stop();
  }

  // Sends one request to the host process and returns its reply payload. It uses EXPECT because
  // the fatal ASSERT macros need a function returning void; a failed request is therefore recorded
  // and the test carries on with whatever payload it has.
  std::string verb(const std::string &name, const std::string &target = "", const std::string &payload = "") {
    compat::devhost::reply_s reply;
    EXPECT_TRUE(compat::devhost::request(name, target, payload, reply, 20000)) << name;
    EXPECT_EQ(reply.status, 0u) << name << " " << target;
    return reply.payload;
  }

  // The host is started in SetUp and stopped in TearDown, while both module tables live as long as
  // the fixture, so the modules are acquired before the host process runs and released after it
  // has stopped.
  devhost::host_process host_;
  package_test::module_table<usblink_if> link{"usbxfer.dll", USBLINK_GUID};
  package_test::module_table<scsicmd_if> scsi{"scsicmd.dll", SCSICMD_GUID};
};

TEST_F(transport_on_driver, commands_reach_the_burn_mode_device_and_its_stores) {
  // The path in the reply is the device's interface path, which is the name USBOpen takes. The
  // name "unit" stays valid for later requests about the same device.
  const std::string path = verb("burn.plug", "unit", "stage=loader start=1");
  usblink_dev *dev = link->USBOpen(path.c_str());
  ASSERT_NE(dev, nullptr) << compat::debug_take();

  // The information record: protocol version, stage, private area size and FIFO size.
  bytes info(32);
  ac_t ac = command(USBLINK_CMD_GET_DEV_INF, 1);
  ASSERT_EQ(link->get_dev_inf(dev, &ac, info.data(), 32), 0) << compat::debug_take();
  EXPECT_EQ(info[8], 5);
  EXPECT_EQ(info[9], 1);
  // The shift binds tighter than the or, so this joins byte 10 as the low half and byte 11 as the
  // high half: 0x40 and 0x00 give 64, the size of the private area used below.
  EXPECT_EQ(info[10] | info[11] << 8, 64);

  // The private area, written and read back, as the device keeps it.
  bytes area(64);
  // Fills the area with 0x40 to 0x7F, all different and none zero, so a shifted, truncated or
  // untouched area cannot compare equal.
  for (size_t i = 0; i < area.size(); ++i) area[i] = static_cast<std::uint8_t>(0x40 + i);
  ac = command(USBLINK_CMD_PRV_XFER, 2);
  ASSERT_EQ(link->prv_xfer(dev, &ac, area.data(), 64), 0) << compat::debug_take();
  EXPECT_EQ(verb("burn.private", "unit"), std::string(area.begin(), area.end()));
  bytes back(64);
  ac = command(USBLINK_CMD_PRV_XFER, 3);
  put_le(ac, USBLINK_AC_PRV_DIR_OFFSET, USBLINK_DIR_IN, 4);
  ASSERT_EQ(link->prv_xfer(dev, &ac, back.data(), 64), 0) << compat::debug_take();
  EXPECT_EQ(back, area);

  // A full data phase into storage 2 and back.
  bytes data(USBLINK_MAX_XFER);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 1);
  ac = command(USBLINK_CMD_POM_XFER, 4);
  // The storage address goes into bytes 8 to 15 and the storage number into byte 16. The peek
  // request below names the same place in decimal: storage 2, address 8192, 65536 bytes.
  put_le(ac, 8, 0x2000, 8);
  put_le(ac, 16, 2, 1);
  ASSERT_EQ(link->pom_xfer(dev, &ac, data.data(), USBLINK_MAX_XFER), 0) << compat::debug_take();
  // Asks the host for the stored bytes directly, so the write is proved without relying on the
  // module's own read path. Building the string from iterators keeps the zero bytes in the
  // pattern.
  EXPECT_EQ(verb("burn.peek", "unit", "2 8192 65536"), std::string(data.begin(), data.end()));
  bytes read(USBLINK_MAX_XFER);
  ac = command(USBLINK_CMD_POM_XFER, 5);
  put_le(ac, 8, 0x2000, 8);
  put_le(ac, 16, 2, 1);
  put_le(ac, USBLINK_AC_POM_DIR_OFFSET, USBLINK_DIR_IN, 1);
  ASSERT_EQ(link->pom_xfer(dev, &ac, read.data(), USBLINK_MAX_XFER), 0) << compat::debug_take();
  EXPECT_EQ(read, data);

  // A program run, counted by the debug information.
  ac = command(USBLINK_CMD_POL_RUN, 6);
  put_le(ac, 8, 0x80001000, 4);
  ASSERT_EQ(link->pol_run(dev, &ac, nullptr, 0), 0) << compat::debug_take();
  bytes debug(16);
  ac = command(USBLINK_CMD_GET_DBG_INFO, 7);
  ASSERT_EQ(link->get_dbg_info(dev, &ac, debug.data(), 16), 0) << compat::debug_take();
  // The record is read as a C string, so the count has to be followed by a zero byte within the 16
  // bytes. One pol_run since the plug gives runs=1.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(debug.data())), "runs=1");
  link->USBClose(dev);
}

// The driver maps a bulk request's buffer for writing in both directions, as the platform does:
// a command block the caller keeps as constant data still reaches the device, through the
// module's own writable copy.
TEST_F(transport_on_driver, a_command_block_in_read_only_memory_still_reaches_the_device) {
  // Static storage with constant initialisers lets the block live in a read-only section; an
  // automatic const object would sit on the writable stack. The assertion below confirms the
  // placement, without which the test would prove nothing.
  static const ac_t information = {{' ', 'A', 'C', ' '}, USBLINK_CMD_GET_DEV_INF, 11, {}};
  ASSERT_TRUE(module_test::in_read_only_memory(&information));
  const std::string path = verb("burn.plug", "unit", "stage=loader start=1");
  usblink_dev *dev = link->USBOpen(path.c_str());
  ASSERT_NE(dev, nullptr) << compat::debug_take();
  bytes info(32);
  ASSERT_EQ(link->get_dev_inf(dev, &information, info.data(), 32), 0) << compat::debug_take();
  EXPECT_EQ(info[9], 1);
  link->USBClose(dev);
  // Data phases take writable memory only: constant data cannot be handed to them.
  EXPECT_FALSE((std::is_invocable_v<decltype(usblink_if::BulkOut), usblink_dev *, const void *, std::uint32_t>));
  // Decided from the function pointer types alone, with no call made. The extra parentheses keep
  // the commas of the template arguments from splitting the macro's argument.
  EXPECT_FALSE((std::is_invocable_v<decltype(usblink_if::T_Send), usblink_dev *, const void *, std::uint32_t>));
}

// What the driver reports of a misbehaving device reaches the module as a short count, and each
// fails the command it hit.
TEST_F(transport_on_driver, stalls_and_short_data_fail_the_command) {
  // The direction has to suit the fault: a short read shows only in a transfer from the device.
  // The expected text tells which phase failed, the data phase for the short read and the command
  // block for the stall.
  struct case_s {
    const char *unit;
    const char *fault;
    std::uint8_t dir;
    const char *text;
  };
  const case_s cases[] = {
      {"short", "short_read=100", USBLINK_DIR_IN, "Err: T_Recv ad_buf failed ret="},
      {"stall", "stall_out=1", USBLINK_DIR_OUT, "Err: send ac failed ret="},
  };
  for (const auto &c : cases) {
    const std::string path = verb("burn.plug", c.unit, "stage=main start=1");
    usblink_dev *dev = link->USBOpen(path.c_str());
    ASSERT_NE(dev, nullptr);
    // The fault is set after the open, so only the transfer below can run into it. For the first
    // case that means 512 bytes requested against a short read of 100.
    verb("burn.fault", path, c.fault);
    bytes buffer(512);
    ac_t ac = command(USBLINK_CMD_POM_XFER, 9);
    put_le(ac, USBLINK_AC_POM_DIR_OFFSET, c.dir, 1);
    // Empties the captured log, so the text searched for below can only come from this transfer.
    compat::debug_take();
    EXPECT_NE(link->pom_xfer(dev, &ac, buffer.data(), 512), 0) << c.unit;
    const std::string log = compat::debug_take();
    EXPECT_NE(log.find(c.text), std::string::npos) << c.unit << ": " << log;
    link->USBClose(dev);
  }
}

TEST_F(transport_on_driver, a_disconnect_brings_the_device_back_under_a_new_path) {
  // Registered before the plug, because the first arrival has to be among the notices that are
  // counted later.
  transport_test::notice_listener listener(&GUID_DEVINTERFACE_PKG_USB);
  ASSERT_TRUE(listener.ready());
  const std::string path = verb("burn.plug", "unit", "stage=loader start=1");
  ASSERT_TRUE(listener.wait_for([](const auto &heard) { return interface_event(heard, DBT_DEVICEARRIVAL); }));
  usblink_dev *dev = link->USBOpen(path.c_str());
  ASSERT_NE(dev, nullptr);
  ac_t ac = command(USBLINK_CMD_DISCONNECT_DEV, 0x0F);
  ASSERT_EQ(link->disconnect_dev(dev, &ac, nullptr, 0), 0) << compat::debug_take();
  std::string again;
  // The predicate runs again over the whole list of notices, so its counters are local and start
  // from zero each time. Arrival one is the original plug and arrival two is the return; the
  // removal of the old path must be heard as well.
  ASSERT_TRUE(listener.wait_for([&](const auto &heard) {
    size_t arrivals = 0;
    bool removed = false;
    for (const auto &notice : heard) {
      if (notice.event == DBT_DEVICEARRIVAL && ++arrivals == 2) again = notice.path;
      removed |= notice.event == DBT_DEVICEREMOVECOMPLETE && notice.path == path;
    }
    return removed && !again.empty();
  }));
  EXPECT_NE(again, path);
  // The handle still belongs to the departed device and has to be closed even so; the returned
  // device is reached only by opening its new path.
  link->USBClose(dev);
  usblink_dev *back = link->USBOpen(again.c_str());
  ASSERT_NE(back, nullptr) << again;
  link->USBClose(back);
}

// The drive path of the burning tool's update command: status, version, software and hardware
// information, then the package update; the camera leaves and its burn-mode device arrives for
// every program registered for the driver's interface class.
TEST_F(transport_on_driver, the_update_sequence_brings_the_camera_back_as_the_drivers_device) {
  transport_test::notice_listener listener(&GUID_DEVINTERFACE_PKG_USB);
  ASSERT_TRUE(listener.ready());
  scsi_dev *drive = scsi->open_usb('E');
  ASSERT_NE(drive, nullptr) << compat::debug_take();
  // Each step names its function by a pointer to a member of the module's table, so one loop can
  // drive five different entries.
  struct step_s {
    std::uint8_t opcode;
    std::uint32_t length;
    scsicmd_send_fn scsicmd_if::*sender;
  };
  const step_s steps[] = {
      {SCSICMD_OP_STATUS, 16, &scsicmd_if::cmd_get_status},    {SCSICMD_OP_VER_INFO, 32, &scsicmd_if::cmd_get_ver_info},
      {SCSICMD_OP_SWINFO, 4096, &scsicmd_if::cmd_get_swinfo},  {SCSICMD_OP_HWINFO, 4096, &scsicmd_if::cmd_get_hwinfo},
      {SCSICMD_OP_PKG_UPDATE, 0, &scsicmd_if::cmd_pkg_update},
  };
  for (const auto &step : steps) {
    cbw_t cbw{};
    cbw.signature = SCSICMD_CBW_SIGNATURE;
    cbw.data_length = step.length;
    cbw.flags = SCSICMD_FLAG_IN;
    cbw.cb_length = 16;
    cbw.CBWCB[0] = step.opcode;
    bytes buffer(step.length);
    // The operator ->* does not go through the wrapper's overloaded arrow, hence the raw table
    // pointer. The package update carries no data and passes a null buffer; it has to be the last
    // step because the camera leaves on it.
    EXPECT_EQ((scsi.table->*step.sender)(drive, &cbw, step.length ? buffer.data() : nullptr, step.length), 0)
        << std::hex << int(step.opcode) << compat::debug_take();
  }
  std::string arrived;
  ASSERT_TRUE(
      listener.wait_for([&](const auto &heard) { return interface_event(heard, DBT_DEVICEARRIVAL, &arrived); }));
  // Read only after the arrival was heard, when the camera must already be gone from the published
  // state.
  auto state = compat::devhost::read_state();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->cameras.empty());

  usblink_dev *dev = link->USBOpen(arrived.c_str());
  ASSERT_NE(dev, nullptr) << arrived;
  bytes info(32);
  ac_t ac = command(USBLINK_CMD_GET_DEV_INF, 1);
  ASSERT_EQ(link->get_dev_inf(dev, &ac, info.data(), 32), 0) << compat::debug_take();
  EXPECT_EQ(info[9], 1);  // loader stage
  link->USBClose(dev);
  scsi->close_usb(drive);
}

}  // namespace
