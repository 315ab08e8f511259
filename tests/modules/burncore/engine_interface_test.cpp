// The engine module as the burning tool binds it: GetIF and its table, the stage entries'
// dispatch (a flow that is not part of the engine yet ends with error 211; the package burn runs) and the parameter
// block's 32-bit values. The loader stage's device records are tested with the stage
// (loader_stage_test.cpp).
#include "burn_window_recorder.h"
#include "burn_modules.h"
#include "burncore_if.h"

#include <compat/object_handles.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using get_if_fn = void *(*)(const char *);

// The blanks at the end belong to the table's text and count in the comparison.
const std::string pom_error = "[211] pom err               ";

class burn_engine : public ::testing::Test {
 protected:
  // Each ASSERT guards the step after it, since GetProcAddress needs the module and the table
  // needs GetIF.
  void SetUp() override {
    module = LoadLibraryA("dorvat.dll");
    ASSERT_NE(module, nullptr);
    get_if = reinterpret_cast<get_if_fn>(GetProcAddress(module, "GetIF"));
    ASSERT_NE(get_if, nullptr);
    engine = static_cast<const burncore_if *>(get_if(BURNCORE_GUID));
    ASSERT_NE(engine, nullptr);
    para.hWnd = window.value();
    // The text marks the caller's block, so a flow that wrote its messages into that block and not
    // into a copy would be seen.
    strcpy(para.MsgInfo, "caller");
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT in SetUp has failed, so the module may never have been
    // loaded.
    if (module) FreeLibrary(module);
  }

  // Exactly one error 211, sent with a copy of the block (the caller's block is not reused).
  void expect_one_pom_error() {
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].msg_type, DORVAT_ERROR);
    EXPECT_EQ(window.received[0].info, pom_error);
    EXPECT_NE(window.received[0].block, &para);
    EXPECT_STREQ(para.MsgInfo, "caller") << "the flow sends with its own copy";
  }

  HMODULE module = nullptr;
  get_if_fn get_if = nullptr;
  // Comes from the loaded module, so it is valid only until FreeLibrary in TearDown.
  const burncore_if *engine = nullptr;
  burn_window_recorder window;
  dorvat_thread_para para{};
};

TEST_F(burn_engine, get_if_answers_only_the_exact_identifier_with_one_table) {
  EXPECT_EQ(get_if(BURNCORE_GUID), engine);
  // The identifiers tried are the right one in small letters, one character short and with a
  // trailing blank, then an empty text and a different identifier.
  for (const char *other : {"7adfe02e-35ab-4894-933a-074c592e41cf", "7ADFE02E-35AB-4894-933A-074C592E41C",
                            "7ADFE02E-35AB-4894-933A-074C592E41CF ", "", "9871D28A-6DE2-4475-A62D-08C8D739FA31"})
    EXPECT_EQ(get_if(other), nullptr) << other;
  EXPECT_EQ(get_if(nullptr), nullptr);
}

TEST_F(burn_engine, the_table_has_eight_operations) {
  // The table is read as a plain array of pointers. The static_assert keeps the loop inside it: a
  // ninth operation would stop the build here, not go unchecked.
  const void *const *slots = reinterpret_cast<const void *const *>(engine);
  static_assert(sizeof(burncore_if) == 8 * sizeof(void *));
  for (int i = 0; i < 8; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
}

TEST_F(burn_engine, a_private_area_probe_without_a_device_answers_one) {
  int probe = 0;
  EXPECT_EQ(engine->DorvatDataXfer(&probe, nullptr, 0x80, nullptr, 0), 0);
  EXPECT_EQ(probe, 1);
  // The pointer for the answer may be null, and the probe still succeeds.
  EXPECT_EQ(engine->DorvatDataXfer(nullptr, nullptr, 0x80, nullptr, 0), 0);
  char buf[64];
  EXPECT_NE(engine->DorvatDataXfer(nullptr, "\\\\?\\usb#dev", 0x80, buf, 0), 0) << "a path needs a length";
}

// The serial-line transport itself is tested on a pseudo-terminal (burncore_serial_net).
TEST_F(burn_engine, the_serial_line_operations_fail_on_a_record_without_an_open_port) {
  int stage = -1, value = 0;
  burn_dev uart{};  // no port: handle 0, serial flag
  char buf[64] = {};
  uint32_t port = 1;
  EXPECT_NE(engine->DorvatGetUartDevInfo(0, 0, &stage, &value, &uart), 0);
  // stage was preset to -1, so the 0 shows that the call sets it even though it fails.
  EXPECT_EQ(stage, 0);
  EXPECT_NE(engine->DorvatUartDataXfer(0, 0, 0x80, buf, 64, &uart), 0);
  EXPECT_NE(engine->DorvatUartModifyBaudrate(&port, 115200), 0);
  EXPECT_NE(engine->DorvatUartModifyBaudrate(nullptr, 115200), 0);
  EXPECT_NE(engine->DorvatUartModifyBaudrate(&port, 0), 0);
  EXPECT_TRUE(window.received.empty()) << "device operations send no messages";
}

TEST_F(burn_engine, a_null_block_ends_each_stage_with_a_failure_and_no_message) {
  EXPECT_NE(engine->DorvatPolEntry(nullptr), 0);
  EXPECT_NE(engine->DorvatPomEntry(nullptr), 0);
  imbr_info info[3];
  EXPECT_NE(engine->DorvatGetImbrInfo(nullptr, info), 0);
  EXPECT_TRUE(window.received.empty());
}

// The dispatch of the other modes, which read the package first, is tested with packages
// (storage_prep_test.cpp); whole network burns with the simulated device (net_burn_test.cpp).
TEST_F(burn_engine, a_network_burn_without_a_network_record_ends_with_error_211) {
  para.mode = 4;
  EXPECT_NE(engine->DorvatPomEntry(&para), 0);
  expect_one_pom_error();
}

TEST_F(burn_engine, the_package_burn_runs_on_a_copy_and_reports_a_missing_package_with_101) {
  para.mode = 2;
  EXPECT_NE(engine->DorvatPomEntry(&para), 0);
  // The flow first reports that it is running and only then fails on the package, so two messages
  // arrive, in this order.
  ASSERT_EQ(window.received.size(), 2u);
  EXPECT_EQ(window.received[0].msg_type, DORVAT_RUNNING);
  EXPECT_EQ(window.received[1].msg_type, DORVAT_ERROR);
  EXPECT_EQ(window.received[1].info.rfind("[101]", 0), 0u) << window.received[1].info;
  for (const auto &m : window.received) EXPECT_NE(m.block, &para) << "the flow sends with its own copy";
  EXPECT_STREQ(para.MsgInfo, "caller");
}

TEST_F(burn_engine, the_partition_table_query_sends_nothing) {
  imbr_info info[3];
  EXPECT_NE(engine->DorvatGetImbrInfo(&para, info), 0);
  EXPECT_TRUE(window.received.empty());
}

TEST(burn_modules, a_stage_center_finds_each_module_by_its_exact_identifier_and_unloads_them_all) {
  // The center starts zeroed and belongs to the test: burn_modules_unload lets go of the modules
  // but not of this memory, which is freed at the end.
  auto *center = static_cast<interface_center *>(calloc(1, sizeof(interface_center)));
  ASSERT_NE(center, nullptr);
  ASSERT_EQ(burn_modules_load(center), 0);
  EXPECT_EQ(center->count, (DWORD)BURN_MODULE_COUNT);
  for (const interface_row &row : burn_module_table) {
    EXPECT_NE(find_interface(center, row.guid), nullptr) << row.dll;
    std::string upper = row.guid;
    // toupper is defined only for unsigned char values and EOF, hence the cast before the call.
    for (char &c : upper) c = (char)toupper((unsigned char)c);
    // An identifier without small letters stays the same in capitals, and looking it up would
    // rightly succeed, so it is left out.
    if (upper != row.guid) {
      EXPECT_EQ(find_interface(center, upper.c_str()), nullptr) << "case counts: " << row.dll;
    }
  }
  EXPECT_EQ(find_interface(center, BURNCORE_GUID), nullptr);
  EXPECT_EQ(find_interface(center, nullptr), nullptr);
  EXPECT_EQ(find_interface(nullptr, burn_module_table[0].guid), nullptr);
  EXPECT_EQ(burn_modules_unload(center), 0);
  // An entry that is still counted after the unload must have a null plug, because the module it
  // pointed into is gone.
  for (DWORD i = 0; i < center->count; ++i) EXPECT_EQ(center->entry[i].plug, nullptr);
  EXPECT_EQ(find_interface(center, burn_module_table[0].guid), nullptr) << "nothing is found once unloaded";
  free(center);
}

TEST(burn_parameter_block, fields_sit_at_their_32_bit_offsets_in_the_blocks_bytes) {
  dorvat_thread_para para{};
  para.hWnd = 0x11223344;
  para.mode = 5;
  para.usbID = 0xAABBCCDD;
  para.rop_prv = 0x01020304;
  para.burn_record = 0x0A0B0C0D;
  strcpy(para.usbName, "usb");
  const auto *bytes = reinterpret_cast<const uint8_t *>(&para);
  // Reads by byte offset through memcpy, so the check depends on the position in the block and not
  // on the name or type of a field.
  auto u32_at = [&](size_t offset) {
    uint32_t v;
    memcpy(&v, bytes + offset, 4);
    return v;
  };
  EXPECT_EQ(u32_at(0), 0x11223344u);
  EXPECT_EQ(bytes[1048], 5);
  EXPECT_EQ(u32_at(1056), 0xAABBCCDDu);
  EXPECT_EQ(u32_at(2392), 0x01020304u);
  EXPECT_EQ(u32_at(2400), 0x0A0B0C0Du);
  // Four bytes are compared, so the terminator behind "usb" is checked as well.
  EXPECT_EQ(memcmp(bytes + 1060, "usb", 4), 0);

  burn_dev dev{0x55667788, BURN_DEV_USB, 0};
  dorvat_set_block_dev(&para, &dev);
  EXPECT_EQ(u32_at(1052), 0x55667788u);
  // usbID was 0xAABBCCDD before the call. The device record starts at byte 1052 and runs on into
  // byte 1056, so storing a record replaces whatever usbID held.
  EXPECT_EQ(u32_at(1056), 0x00000001u) << "the record's flag and zero half overlay usbID";
}

TEST(burn_parameter_block, the_window_field_holds_the_window_handles_own_value) {
  burn_window_recorder window;
  dorvat_thread_para para{};
  para.hWnd = window.value();
  EXPECT_NE(para.hWnd, 0u);
  // hWnd is a 32-bit field, so the window has to be found again from that value alone. IsWindow
  // confirms that dorvat_window gives back a live handle.
  EXPECT_TRUE(IsWindow(dorvat_window(&para)));
}

}  // namespace
