// The switch of a camera into burn mode, as the burning tool drives it: SCSI vendor commands on
// the camera's storage volume through scsicmd, or the update control of its extension unit, with
// the device host serving the camera in this process.
#include <scsicmd_if.h>

#include "devhost/device_host.h"
#include "devhost/request_server.h"
#include "devhost/scenario.h"

#include <compat/camera_controls.h>
#include <compat/compat.h>
#include <compat/devhost.h>
#include <compat/drives.h>
#include <ntddscsi.h>

#include "../package/module_table.h"
#include "notice_listener.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// Must equal the path in the scenario once both are unescaped: it is compared with the path in the
// removal notice and used to look up the camera's controls.
const std::string camera_path =
    "\\\\?\\usb#vid_7a51&pid_b717&mi_00#7&11d3e5a7&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";

// A camera whose firmware has the update unit (node 2) and the vendor unit, and a storage volume E:.
const char *const scenario_text = R"({
  "cameras": [{
    "name": "VelkCam B717", "vid": "7A51", "pid": "B717", "serial": "B717A2411000042",
    "path": "\\\\?\\usb#vid_7a51&pid_b717&mi_00#7&11d3e5a7&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
    "extension_units": [
      {"guid": "{6C1D2018-6311-4A2E-BA2C-6890EB334016}", "unit_id": 2, "num_controls": 1, "controls": "01"},
      {"guid": "{9D1638E3-1E6E-71FB-91ED-C4C0DF70FF37}", "unit_id": 6, "num_controls": 10, "controls": "ff03"}
    ],
    "formats": [{"subtype": "MJPG", "width": 640, "height": 480, "fps": [30]}],
    "storage": {"letter": "E", "version": "V2.1.7"}
  }]
})";

// The binary form of the first extension unit's GUID in the scenario. The first three groups are
// numbers and the last two are plain bytes in the order they are written.
constexpr GUID update_set = {0x6C1D2018, 0x6311, 0x4A2E, {0xBA, 0x2C, 0x68, 0x90, 0xEB, 0x33, 0x40, 0x16}};

// The command block wrapper the burning tool builds for a vendor command.
cbw_t vendor_command(std::uint8_t opcode, std::uint32_t length, std::uint32_t p1 = 0, std::uint32_t p2 = 0) {
  cbw_t cbw{};
  cbw.signature = SCSICMD_CBW_SIGNATURE;
  cbw.data_length = length;
  cbw.flags = SCSICMD_FLAG_IN;
  cbw.cb_length = 16;
  cbw.CBWCB[0] = opcode;
  // The parameters sit at bytes 2 to 5 and 6 to 9 of the command, which are not aligned for 32-bit
  // access, so they are copied bytewise in the host's little-endian order. A p1 of 0x40000000
  // becomes 00 00 00 40.
  std::memcpy(&cbw.CBWCB[2], &p1, 4);
  std::memcpy(&cbw.CBWCB[6], &p2, 4);
  return cbw;
}

// The shift is done before the mask, so this tests one bit of the drive mask: 'E' is bit 4. The
// letter must be upper case, or the shift count is wrong.
bool drive_present(char letter) { return compat_present_drives() >> (letter - 'A') & 1u; }

class update_mode : public testing::Test {
 protected:
  void SetUp() override {
    devhost::scenario_s scenario;
    std::string error;
    ASSERT_TRUE(devhost::parse_scenario(scenario_text, scenario, error)) << error;
    host_ = std::make_unique<devhost::device_host>(std::move(scenario));
    // Set before the host is published and the server accepts requests, so no switch into burn
    // mode can go unrecorded. The lock pairs with the one in arrivals(), as the callback need not
    // run on the test's thread.
    host_->set_burn_mode_arrival([this](const compat::devhost::camera_s &camera) {
      std::lock_guard<std::mutex> guard(lock_);
      arrivals_.push_back(camera.name);
    });
    ASSERT_TRUE(host_->publish());
    server_ = std::make_unique<devhost::request_server>(*host_);
    ASSERT_TRUE(server_->start(error)) << error;
    ASSERT_NE(scsi.table, nullptr);
    compat_debug_capture(1);
  }
  void TearDown() override {
    compat_debug_capture(0);
    // Undoes SetUp in reverse: the server works on a reference to the host, so it stops taking
    // requests before the host withdraws its devices.
    server_->stop();
    host_->withdraw();
  }

  // Returns a copy made under the lock, so a test can compare it while the callback is still able
  // to append.
  std::vector<std::string> arrivals() {
    std::lock_guard<std::mutex> guard(lock_);
    return arrivals_;
  }
  // Lists the opcodes in the order the firmware received them. The storage can still be queried
  // after the camera has left, which the update test needs to see the final opcode.
  std::vector<std::uint8_t> opcodes_received() {
    std::vector<std::uint8_t> opcodes;
    host_->storages().with('E', [&](sim_storage::storage_personality &firmware) {
      for (const auto &command : firmware.received) opcodes.push_back(command.opcode);
    });
    return opcodes;
  }
  // A state that cannot be read counts as no camera listed.
  bool camera_listed() {
    auto state = compat::devhost::read_state();
    return state && !state->cameras.empty();
  }

  // Declared before the server so that it is destroyed after it, since the server refers to the
  // host.
  std::unique_ptr<devhost::device_host> host_;
  std::unique_ptr<devhost::request_server> server_;
  package_test::module_table<scsicmd_if> scsi{"scsicmd.dll", SCSICMD_GUID};
  std::mutex lock_;
  std::vector<std::string> arrivals_;
};

TEST_F(update_mode, the_update_sequence_on_the_drive_switches_the_camera_into_burn_mode) {
  transport_test::notice_listener listener;
  ASSERT_TRUE(listener.ready());
  ASSERT_TRUE(drive_present('E'));
  scsi_dev *dev = scsi->open_usb('E');
  ASSERT_NE(dev, nullptr) << compat::debug_take();

  // The status buffer starts as 0xEE, so the fifteen zero bytes expected below must have been
  // written by the command and cannot be left over from the initialisation.
  bytes status(16, 0xEE), version(32), software(4096), hardware(4096);
  cbw_t cbw = vendor_command(SCSICMD_OP_STATUS, 16);
  ASSERT_EQ(scsi->cmd_get_status(dev, &cbw, status.data(), 16), 0) << compat::debug_take();
  EXPECT_EQ(status, (bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));  // DEVICE_STATUS_READY
  cbw = vendor_command(SCSICMD_OP_VER_INFO, 32);
  ASSERT_EQ(scsi->cmd_get_ver_info(dev, &cbw, version.data(), 32), 0) << compat::debug_take();
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(version.data())), "V2.1.7");
  cbw = vendor_command(SCSICMD_OP_SWINFO, 4096);
  ASSERT_EQ(scsi->cmd_get_swinfo(dev, &cbw, software.data(), 4096), 0) << compat::debug_take();
  cbw = vendor_command(SCSICMD_OP_HWINFO, 4096);
  ASSERT_EQ(scsi->cmd_get_hwinfo(dev, &cbw, hardware.data(), 4096), 0) << compat::debug_take();
  // The four queries must leave the camera in place; only the package update may switch it.
  EXPECT_TRUE(camera_listed());
  EXPECT_TRUE(arrivals().empty());

  // The package update: the camera restarts instead of answering, and the time-out is success.
  cbw = vendor_command(SCSICMD_OP_PKG_UPDATE, 0);
  ASSERT_EQ(scsi->cmd_pkg_update(dev, &cbw, nullptr, 0), 0) << compat::debug_take();
  // The received opcodes prove the order as well as the set: the four queries first, then 0xF8 for
  // the update.
  EXPECT_EQ(opcodes_received(), (std::vector<std::uint8_t>{0xF0, 0xF1, 0xF2, 0xF4, 0xF8}));
  EXPECT_FALSE(camera_listed());
  EXPECT_FALSE(drive_present('E'));
  // The host has recorded the switch by the time the command returns, so no wait is needed here.
  // The window notices below arrive separately and do need one.
  EXPECT_EQ(arrivals(), std::vector<std::string>{"VelkCam B717"});

  // Windows hear the camera's interface and its volume leave.
  ASSERT_TRUE(listener.wait_for([](const std::vector<transport_test::notice_s> &heard) {
    bool interface_gone = false, volume_gone = false;
    for (const auto &notice : heard) {
      if (notice.event != DBT_DEVICEREMOVECOMPLETE) continue;
      interface_gone |= notice.type == DBT_DEVTYP_DEVICEINTERFACE && notice.path == camera_path;
      volume_gone |= notice.type == DBT_DEVTYP_VOLUME && notice.unit_mask == 1u << ('E' - 'A');
    }
    return interface_gone && volume_gone;
  })) <<
      [&] {
        // Runs only when the wait has failed, because the macro evaluates its streamed message
        // only then. It lists what was heard instead.
        std::string text;
        for (const auto &notice : listener.heard())
          text += std::to_string(notice.event) + " " + std::to_string(notice.type) + " " + notice.path + " " +
                  std::to_string(notice.unit_mask) + "\n";
        return text;
      }();

  // The handle outlives the camera: its commands now fail, and the drive no longer opens.
  cbw = vendor_command(SCSICMD_OP_STATUS, 16);
  compat::debug_take();
  EXPECT_NE(scsi->cmd_get_status(dev, &cbw, status.data(), 16), 0);
  // 1167 is ERROR_DEVICE_NOT_CONNECTED, so the failure comes from the missing camera and not from
  // a bad handle.
  EXPECT_NE(compat::debug_take().find("Err: GetLastError=1167\n"), std::string::npos);
  EXPECT_EQ(scsi->close_usb(dev), 0);
  EXPECT_EQ(scsi->open_usb('E'), nullptr);
}

TEST_F(update_mode, failures_of_the_camera_reach_the_caller) {
  scsi_dev *dev = scsi->open_usb('E');
  ASSERT_NE(dev, nullptr);
  bytes buffer(32);
  // Pairs a fault set in the firmware with the opcode sent and the outcome the caller should see.
  // Status 8 is BUSY and 2 is CHECK CONDITION, where sense key 5 means an illegal request; error
  // 121 is the semaphore time-out Windows reports for a device that stays silent.
  struct case_s {
    const char *what;
    sim_storage::storage_faults_s faults;
    std::uint8_t opcode;
    bool succeeds;
    const char *log;
  };
  const case_s cases[] = {
      {"busy status", {.scsi_status = sim_storage::scsi_busy}, SCSICMD_OP_VER_INFO, false, "ScsiStatus=8"},
      {"check condition",
       {.scsi_status = sim_storage::scsi_check_condition},
       SCSICMD_OP_STATUS,
       false,
       "ScsiStatus=2 sense key=5"},
      {"silent camera",
       {.scsi_status = std::nullopt, .silent = true},
       SCSICMD_OP_VER_INFO,
       false,
       "Err: GetLastError=121\n"},
      // A package update the camera never answers still counts as sent.
      {"silent update", {.scsi_status = std::nullopt, .silent = true}, SCSICMD_OP_PKG_UPDATE, true, ""},
      {"healthy", {}, SCSICMD_OP_VER_INFO, true, ""},
  };
  for (const auto &c : cases) {
    // Replaces the whole fault record, so nothing carries over from the case before. The healthy
    // case at the end shows that the same handle works again once the faults are gone.
    host_->storages().with('E', [&](sim_storage::storage_personality &firmware) { firmware.faults = c.faults; });
    const std::uint32_t length = c.opcode == SCSICMD_OP_PKG_UPDATE ? 0 : 16;
    const cbw_t cbw = vendor_command(c.opcode, length);
    compat::debug_take();
    // Every case goes through cmd_get_ver_info, even the status and update opcodes. The silent
    // update still succeeds, so it is the opcode in the command block that makes a time-out
    // acceptable, not the function called.
    EXPECT_EQ(scsi->cmd_get_ver_info(dev, &cbw, length ? buffer.data() : nullptr, length) == 0, c.succeeds) << c.what;
    const std::string log = compat::debug_take();
    EXPECT_NE(log.find(c.log), std::string::npos) << c.what << ": " << log;
  }
  // None of them restarted the camera.
  EXPECT_TRUE(camera_listed());
  EXPECT_TRUE(arrivals().empty());
  EXPECT_EQ(scsi->close_usb(dev), 0);
}

TEST_F(update_mode, register_and_memory_transfers_move_the_cameras_data) {
  scsi_dev *dev = scsi->open_usb('E');
  ASSERT_NE(dev, nullptr);
  // Seeds the simulated firmware directly, so the transfers below are checked against data that
  // never passed through the module.
  host_->storages().with('E', [](sim_storage::storage_personality &firmware) {
    firmware.registers[0x40000000] = 0x12345678;
    for (std::uint32_t i = 0; i < 64; ++i) firmware.memory[0x80000000 + i] = static_cast<std::uint8_t>(i * 3);
  });
  bytes reg(8), memory(64);
  cbw_t cbw = vendor_command(SCSICMD_OP_REG_XFER, 8, 0x40000000, 4);
  ASSERT_EQ(scsi->cmd_mem_xfer(dev, &cbw, reg.data(), 8), 0) << compat::debug_take();
  // The reply pairs the register's address with its value, each four bytes with the low byte
  // first: 0x40000000, then 0x12345678 as 78 56 34 12.
  EXPECT_EQ(reg, (bytes{0x00, 0x00, 0x00, 0x40, 0x78, 0x56, 0x34, 0x12}));
  cbw = vendor_command(SCSICMD_OP_MEM_XFER, 64, 0x80000000, 64);
  ASSERT_EQ(scsi->cmd_mem_xfer(dev, &cbw, memory.data(), 64), 0) << compat::debug_take();
  for (std::uint32_t i = 0; i < 64; ++i) EXPECT_EQ(memory[i], static_cast<std::uint8_t>(i * 3));
  cbw = vendor_command(SCSICMD_OP_PRG_RUN, 0);
  ASSERT_EQ(scsi->cmd_prg_run(dev, &cbw, nullptr, 0), 0) << compat::debug_take();
  int programs = 0;
  // The command returns no data, so the firmware's own counter is the evidence that the program
  // ran exactly once.
  host_->storages().with('E', [&](sim_storage::storage_personality &firmware) { programs = firmware.programs_run; });
  EXPECT_EQ(programs, 1);
  EXPECT_EQ(scsi->close_usb(dev), 0);
}

// The volume checks the record before anything reaches the camera.
TEST_F(update_mode, a_malformed_pass_through_record_is_refused_by_the_volume) {
  // Opens the volume directly, without scsicmd, because a malformed record has to be built by
  // hand.
  HANDLE volume = CreateFileA("\\\\.\\E:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  // Header and sense bytes share one buffer because SenseInfoOffset counts from the start of the
  // record. The same buffer serves as input and output, so the status and sense come back in
  // place.
  struct record_s {
    SCSI_PASS_THROUGH_DIRECT sptd;
    ULONG filler;
    UCHAR sense[32];
  };
  // A record the volume accepts. Each case below spoils a single field of a fresh copy, so a
  // refusal can be blamed on that field alone.
  auto good = [] {
    record_s record{};
    record.sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    record.sptd.CdbLength = 16;
    record.sptd.SenseInfoLength = 24;
    record.sptd.DataIn = SCSI_IOCTL_DATA_IN;
    record.sptd.SenseInfoOffset = offsetof(record_s, sense);
    record.sptd.Cdb[0] = 0xF0;
    return record;
  };
  struct case_s {
    const char *what;
    void (*spoil)(record_s &);
  };
  // The 64-bit header is 56 bytes long, so 44 is the size a 32-bit caller would give. The sense
  // offset leaves 8 bytes of room for 24 bytes of sense. The data case has no buffer because the
  // record starts zeroed, and the valid directions end at 2.
  const case_s cases[] = {
      {"32-bit length", [](record_s &r) { r.sptd.Length = 44; }},
      {"CDB longer than 16", [](record_s &r) { r.sptd.CdbLength = 17; }},
      {"data without a buffer", [](record_s &r) { r.sptd.DataTransferLength = 16; }},
      {"sense outside the buffer", [](record_s &r) { r.sptd.SenseInfoOffset = sizeof(record_s) - 8; }},
      {"unknown direction", [](record_s &r) { r.sptd.DataIn = 3; }},
  };
  for (const auto &c : cases) {
    record_s record = good();
    c.spoil(record);
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(volume, IOCTL_SCSI_PASS_THROUGH_DIRECT, &record, sizeof record, &record, sizeof record,
                                 &returned, nullptr))
        << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.what;
  }
  // Shows that the five refusals happened in the volume: the firmware has not received a single
  // command.
  EXPECT_TRUE(opcodes_received().empty());
  // An opcode the firmware lacks: answered, with CHECK CONDITION and its sense bytes.
  record_s record = good();
  record.sptd.Cdb[0] = 0x12;
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(volume, IOCTL_SCSI_PASS_THROUGH_DIRECT, &record, sizeof record, &record, sizeof record,
                              &returned, nullptr));
  // The call itself succeeds, because the camera did answer; its refusal is found only in the
  // record. Sense byte 0 marks the fixed format, byte 2 holds the key for an illegal request, and
  // byte 12 says the operation code is invalid.
  EXPECT_EQ(record.sptd.ScsiStatus, sim_storage::scsi_check_condition);
  EXPECT_EQ(record.sense[0], 0x70);
  EXPECT_EQ(record.sense[2], 0x05);
  EXPECT_EQ(record.sense[12], 0x20);
  CloseHandle(volume);
  EXPECT_EQ(CreateFileA("\\\\.\\F:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
}

// The camera-name path: the update control of the extension unit, through the camera's controls
// as a capture filter reaches them.
TEST_F(update_mode, the_update_control_restarts_the_camera_and_other_data_stalls) {
  auto controls = compat::camera::camera_controls_of(camera_path);
  ASSERT_NE(controls, nullptr);
  KSP_NODE request{};
  request.Property.Set = update_set;
  request.Property.Id = 1;
  // The topology flag addresses the request to the node in NodeId, so changing that one field is
  // enough to aim the same property at another unit.
  request.Property.Flags = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;
  request.NodeId = 2;
  ULONG returned = 0;
  bytes wrong = {0x01, 0x02, 0x03, 0x04};
  // The right unit and control with the wrong four bytes: the request fails and the camera stays.
  EXPECT_TRUE(FAILED(controls->ks_property(request, wrong.data(), 4, returned)));
  EXPECT_TRUE(camera_listed());
  // The vendor unit sits on node 3: the update set on it is unknown there.
  request.NodeId = 3;
  bytes data = {0x0F, 0x0F, 0x0F, 0x0F};
  EXPECT_TRUE(FAILED(controls->ks_property(request, data.data(), 4, returned)));
  EXPECT_TRUE(arrivals().empty());

  request.NodeId = 2;
  // The same four bytes that failed on node 3 work on node 2, so the set, the node and the data
  // must all match before the camera restarts.
  EXPECT_EQ(controls->ks_property(request, data.data(), 4, returned), S_OK);
  EXPECT_FALSE(camera_listed());
  EXPECT_FALSE(drive_present('E'));
  EXPECT_EQ(arrivals(), std::vector<std::string>{"VelkCam B717"});
  // The controls object outlives the camera, but a repeat of the request that just worked now
  // fails.
  EXPECT_TRUE(FAILED(controls->ks_property(request, data.data(), 4, returned)));
}

}  // namespace

namespace {

TEST(update_mode_scenario, a_storage_needs_one_free_letter_from_d_to_y) {
  struct case_s {
    const char *storages;  // the "storage" objects of two cameras
    bool parses;
    const char *error;
  };
  // The letter is compared without regard to case, so E and e collide. C and Z lie just outside
  // the permitted range, and a longer or missing letter gets the same message as one out of range.
  const case_s cases[] = {
      {R"({"letter": "e"}, {"letter": "F"})", true, ""},
      {R"({"letter": "E"}, {"letter": "e"})", false, "drive e: belongs to another camera"},
      {R"({"letter": "C"}, {"letter": "F"})", false, "a storage needs a drive letter from D to Y"},
      {R"({"letter": "Z"}, {"letter": "F"})", false, "a storage needs a drive letter from D to Y"},
      {R"({"letter": "EF"}, {"letter": "G"})", false, "a storage needs a drive letter from D to Y"},
      {R"({}, {"letter": "G"})", false, "a storage needs a drive letter from D to Y"},
  };
  for (const auto &c : cases) {
    std::string storages = c.storages;
    // Points just past the closing brace of the first object. In the first case that brace is at
    // index 14, so split is 15, and the second object begins at split + 2 = 17, after the comma
    // and the space.
    const size_t split = storages.find("}, {") + 1;
    std::string text = R"({"cameras": [{"name": "A", "vid": "7A51", "pid": "B717", "storage": )";
    text.append(storages, 0, split);
    text.append(R"(}, {"name": "B", "vid": "7A51", "pid": "C614", "storage": )");
    text.append(storages, split + 2);
    text.append("}]}");
    devhost::scenario_s scenario;
    std::string error;
    EXPECT_EQ(devhost::parse_scenario(text, scenario, error), c.parses) << c.storages << " " << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.storages << ": " << error;
    if (c.parses) {
      ASSERT_EQ(scenario.storages.size(), 2u);
      // The first camera wrote "e", so the parser has turned the letter to upper case. The
      // scenario gives neither a path nor a version: the storage must carry the path its camera
      // ended up with, and the version falls back to V1.0.0.
      EXPECT_EQ(scenario.storages[0].letter, 'E');
      EXPECT_EQ(scenario.storages[0].camera_path, scenario.cameras[0].device.path);
      EXPECT_EQ(scenario.storages[0].version, "V1.0.0");
    }
  }
}

}  // namespace
