// The hidden dialog in this process: its controls after start-up pieces, the engine messages'
// effect on the log list, the progress bar and the posts to a host window, and the exits of the
// final messages.
#include "tarnwick_dlg.h"

#include <compat/compat.h>
#include <compat/virtual_clock.h>
#include <dbt.h>
#include <ruvel_ioctl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// The dialog with its window and controls, without its start-up (which would take an engine out
// of a package beside the test program).
class test_dialog : public CTarnwickDlg {
 public:
  bool create() { return CreateFromTemplate() != FALSE; }
  ~test_dialog() override {
    if (m_hWnd) ::DestroyWindow(m_hWnd);
  }
};

// A top-level window of the test's thread standing for the host; posts wait in the thread's queue.
class host_window {
 public:
  host_window() {
    static const ATOM window_class = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = DefWindowProcA;
      wc.lpszClassName = "tarnwick_test_host";
      return RegisterClassA(&wc);
    }();
    EXPECT_NE(window_class, 0);
    hwnd = CreateWindowExA(0, "tarnwick_test_host", "tarnwick test host", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                           nullptr);
  }
  ~host_window() { DestroyWindow(hwnd); }
  // The LPARAMs of the progress posts waiting now, in order.
  std::vector<LPARAM> progress_posts() {
    std::vector<LPARAM> out;
    MSG msg;
    while (PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE)) {
      if (msg.message == BURN_PROGRESS_MESSAGE) {
        EXPECT_EQ(msg.wParam, 0u);
        out.push_back(msg.lParam);
      }
    }
    return out;
  }
  HWND hwnd = nullptr;
};

dorvat_thread_para message(int type, int step, const char *info = "", uint32_t usb_id = 2) {
  dorvat_thread_para para{};
  para.MsgType = type;
  para.Step = step;
  snprintf(para.MsgInfo, sizeof para.MsgInfo, "%s", info);
  para.usbID = usb_id;
  return para;
}

class tool_dialog : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dialog_.create());
    dialog_.m_hHost = host_.hwnd;
    list_ = static_cast<CListBox *>(dialog_.GetDlgItem(IDC_LIST_LOG));
    bar_ = static_cast<CProgressCtrl *>(dialog_.GetDlgItem(IDC_PROGRESS));
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(bar_, nullptr);
  }
  LRESULT send(const dorvat_thread_para &para) {
    return dialog_.SendMessage(BURN_STATUS_MESSAGE, reinterpret_cast<WPARAM>(&para), 0);
  }

  host_window host_;
  test_dialog dialog_;
  CListBox *list_ = nullptr;
  CProgressCtrl *bar_ = nullptr;
};

TEST_F(tool_dialog, the_window_carries_the_resource_caption_and_the_controls_exist) {
  char title[64] = {};
  GetWindowTextA(dialog_.m_hWnd, title, sizeof title);
  EXPECT_STREQ(title, "Tarnwick");
  for (int id : {IDCANCEL, IDC_STATIC_PKG, IDC_BUTTON_PKG, IDC_EDIT_PKG, IDC_STATIC_DISK, IDC_LIST_LOG, IDC_COMBO_DISK,
                 IDC_BUTTON_UPDATE, IDC_PROGRESS})
    EXPECT_NE(dialog_.GetDlgItem(id), nullptr) << id;
}

TEST_F(tool_dialog, quick_start_and_progress_range_as_the_hidden_dialog_shows_them) {
  struct case_s {
    int language;
    const char *first;
    const char *alert;
  };
  const case_s cases[] = {{0, "Quick start:", "Alert: do not plug out device during burning!"},
                          {1, "快捷指南:", "警告:固件升级过程中不要拔出设备!"}};
  for (const case_s &c : cases) {
    dialog_.m_language = c.language;
    list_->AddString("old line");
    dialog_.ShowQuickStart();
    ASSERT_EQ(list_->GetCount(), 6);
    EXPECT_EQ(list_->Lines()[0], c.first);
    EXPECT_EQ(list_->Lines()[4], c.alert);
    EXPECT_EQ(list_->Lines()[5], "===============================================");
  }
  bar_->SetPos(40);
  dialog_.InitProgress();
  int low = -1, high = -1;
  bar_->GetRange(low, high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 100);
  EXPECT_EQ(bar_->GetPos(), 0);
}

TEST_F(tool_dialog, the_log_list_drops_its_oldest_512_lines_past_1024_and_selects_the_last) {
  list_->ResetContent();
  for (int i = 0; i < 1024; ++i) dialog_.AddLog(("line " + std::to_string(i)).c_str());
  EXPECT_EQ(list_->GetCount(), 1024);
  dialog_.AddLog("line 1024");
  ASSERT_EQ(list_->GetCount(), 513);
  EXPECT_EQ(list_->Lines().front(), "line 512");
  EXPECT_EQ(list_->Lines().back(), "line 1024");
  EXPECT_EQ(list_->GetCurSel(), 512);
}

TEST_F(tool_dialog, engine_messages_log_move_the_bar_and_post_progress_only_for_plain_steps_and_running) {
  list_->ResetContent();
  dialog_.InitProgress();
  struct case_s {
    dorvat_thread_para para;
    LRESULT result;
    const char *line;  // the list's new last line, or "" for none
    int bar;           // the bar afterwards
  };
  const case_s cases[] = {
      {message(DORVAT_INIT, 0, "starting"), 0, "Init: starting", 0},
      {message(DORVAT_STEP, 3), 0, "3%", 3},
      {message(DORVAT_STEP, 0), 0, "0%", 0},
      {message(DORVAT_STEP, 4, "partitions"), 0, "4% partitions", 4},
      {message(DORVAT_RUNNING, 40, "burning"), 0, "Running: burning", 4},
      {message(DORVAT_RUNNING, 41), 0, "Running: no MsgInfo", 4},
      {message(DORVAT_WARN, 41), 0, "Warn: no MsgInfo", 4},
      {message(DORVAT_STEP, 99), 0, "99%", 99},
      {message(DORVAT_SUCCESS, 100, "", 0), 0, "Success: 100%", 99},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(send(c.para), c.result);
    EXPECT_EQ(list_->Lines().back(), c.line);
    EXPECT_EQ(bar_->GetPos(), c.bar);
  }
  // One post per plain step with a non-zero value and per running message, in order.
  EXPECT_EQ(host_.progress_posts(), (std::vector<LPARAM>{3, 40, 41, 99}));
}

TEST_F(tool_dialog, invalid_types_and_a_missing_block_are_refused_without_an_exit) {
  const int count = list_->GetCount();
  for (int type : {96, 112, 1}) {
    dorvat_thread_para para = message(type, 50);
    EXPECT_NE(send(para), 0) << type;
  }
  EXPECT_NE(dialog_.SendMessage(BURN_STATUS_MESSAGE, 0, 0), 0);
  EXPECT_EQ(list_->GetCount(), count);
  EXPECT_TRUE(host_.progress_posts().empty());
}

TEST_F(tool_dialog, without_a_host_window_nothing_is_posted) {
  dialog_.m_hHost = nullptr;
  dorvat_thread_para para = message(DORVAT_STEP, 10);
  EXPECT_EQ(send(para), 0);
  EXPECT_EQ(bar_->GetPos(), 10);
  EXPECT_TRUE(host_.progress_posts().empty());
}

using tool_dialog_exit = tool_dialog;

TEST_F(tool_dialog_exit, the_main_stage_success_ends_with_0_and_any_error_with_32) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  dorvat_thread_para success = message(DORVAT_SUCCESS, 100, "", 2);
  EXPECT_EXIT(send(success), testing::ExitedWithCode(0), "");
  for (uint32_t id : {0u, 2u}) {
    dorvat_thread_para error = message(DORVAT_ERROR, 4, "[211] burn failed", id);
    EXPECT_EXIT(send(error), testing::ExitedWithCode(32), "") << id;
  }
}

// A burn-mode device that arrives while the tool upgrades a named camera and cannot be taken up
// (here its stage cannot be asked, no engine being bound) ends the tool with 32 through its quit
// message; without a device argument the tool waits on for the next device, and after a failed
// start-up the start-up's own code (1001) stays the one the tool ends with.
TEST_F(tool_dialog, a_refused_burn_mode_device_ends_an_update_with_32_and_a_plain_run_waits_on) {
  struct notice_s {
    DEV_BROADCAST_DEVICEINTERFACE_A header;
    char room[64];
  } notice{};
  notice.header.dbcc_size = sizeof notice;
  notice.header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  notice.header.dbcc_classguid = GUID_DEVINTERFACE_PKG_USB;
  snprintf(notice.header.dbcc_name, sizeof notice.room, "%s", "\\\\?\\usb#vid_6c1d&pid_2018#refused");
  struct case_s {
    int argc;
    int pkg_loaded;
    bool quits;
  };
  const int argc = __argc;
  const int pkg_loaded = dialog_.m_pkg_loaded;
  // The quit comes last: after it the dialog takes up no device at all.
  for (const case_s c : {case_s{3, 1, false}, case_s{4, 0, false}, case_s{4, 1, true}}) {
    __argc = c.argc;
    dialog_.m_pkg_loaded = c.pkg_loaded;
    EXPECT_FALSE(dialog_.OnDeviceChange(DBT_DEVICEARRIVAL, reinterpret_cast<DWORD_PTR>(&notice)));
    MSG msg;
    const bool quit = PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    EXPECT_EQ(quit, c.quits) << c.argc << " arguments, package loaded " << c.pkg_loaded;
    if (quit) {
      EXPECT_EQ(msg.wParam, 32u);
    }
  }
  dialog_.m_pkg_loaded = pkg_loaded;
  __argc = argc;
}

// Burn-mode devices as a stand-in engine answers for them: each path's stage and private area,
// the writes to the area, and the stages started.
struct fake_device_s {
  int stage;
  uint8_t area[PRIVATE_AREA_LEN];
  int writes;
};
std::map<std::string, fake_device_s> fake_devices;
std::atomic<int> fake_stages_started{0};

int fake_get_dev_info(void *, const char *path, int *stage, int *value) {
  auto device = fake_devices.find(path);
  if (device == fake_devices.end()) return 1;
  *stage = device->second.stage;
  *value = PRIVATE_AREA_LEN;
  return 0;
}

int fake_data_xfer(int *, const char *path, int direction, void *buffer, int length) {
  auto device = fake_devices.find(path);
  if (device == fake_devices.end() || length != PRIVATE_AREA_LEN) return 1;
  if (direction == XFER_DIR_IN) {
    memcpy(buffer, device->second.area, PRIVATE_AREA_LEN);
  } else {
    memcpy(device->second.area, buffer, PRIVATE_AREA_LEN);
    ++device->second.writes;
  }
  return 0;
}

int fake_stage(dorvat_thread_para *) {
  ++fake_stages_started;
  return 0;
}

// Two burn-mode devices arrive while the tool upgrades a named camera, both notices queued before
// the first is handled: a main-stage device the tool did not prepare, which it refuses and so gives
// the update up (quit 32), and at once a loader-stage device it could burn. After giving up the
// tool takes up no device: the second is refused untouched and no burn starts that the quit would
// cut; the quit ends the loop with 32.
TEST_F(tool_dialog, after_giving_up_an_update_a_queued_arrival_starts_no_burn) {
  struct notice_s {
    DEV_BROADCAST_DEVICEINTERFACE_A header;
    char room[64];
  };
  const char *const paths[] = {"\\\\?\\usb#vid_6c1d&pid_2018#stranger", "\\\\?\\usb#vid_6c1d&pid_2018#burner"};
  fake_devices.clear();
  fake_devices[paths[0]] = fake_device_s{STAGE_POM, {0xFF}, 0};
  fake_devices[paths[1]] = fake_device_s{STAGE_POL, {0xFF}, 0};
  fake_stages_started = 0;
  burncore_if engine{};
  engine.DorvatGetDevInfo = fake_get_dev_info;
  engine.DorvatDataXfer = fake_data_xfer;
  engine.DorvatPolEntry = fake_stage;
  engine.DorvatPomEntry = fake_stage;

  // A bound engine and the files a burn needs, as after a good start-up for one camera.
  const std::string root = getenv("COMPAT_ROOT");
  for (const char *name : {"/firmware.pkg", "/dorvat.dll"}) std::ofstream(root + name) << "x";
  snprintf(dialog_.m_pkg_path, sizeof dialog_.m_pkg_path, "%s/firmware.pkg", root.c_str());
  snprintf(dialog_.m_dorvat_path, sizeof dialog_.m_dorvat_path, "%s/dorvat.dll", root.c_str());
  dialog_.m_engine = &engine;
  dialog_.m_pkg_loaded = 1;
  const int argc = __argc;
  __argc = 4;
  compat_clock_virtual(0);
  compat_clock_auto(1);  // the handler's wait of 500 ms after an arrival passes at once

  notice_s notices[2] = {};
  for (int i = 0; i < 2; ++i) {
    notices[i].header.dbcc_size = sizeof notices[i];
    notices[i].header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    notices[i].header.dbcc_classguid = GUID_DEVINTERFACE_PKG_USB;
    snprintf(notices[i].header.dbcc_name, sizeof notices[i].room, "%s", paths[i]);
    ASSERT_TRUE(
        PostMessageA(dialog_.m_hWnd, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&notices[i])));
  }
  compat_debug_capture(1);
  MSG msg{};
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  const std::string log = compat::debug_take();
  compat_debug_capture(0);

  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 32u);
  EXPECT_NE(log.find("was refused, exit 32"), std::string::npos) << log;
  EXPECT_EQ(dialog_.m_ThreadCnt, 0) << "a burn thread was started";
  EXPECT_EQ(fake_devices[paths[1]].writes, 0) << "the second device's id byte was written";
  EXPECT_EQ(static_cast<int>(fake_devices[paths[1]].area[0]), 0xFF);
  EXPECT_EQ(fake_devices[paths[0]].writes, 0);
  compat_clock_real();
  // A burn that was started has ended before the dialog goes.
  for (int i = 0; i < 10000 && thread_busy[0].load() != 0; ++i) Sleep(1);
  EXPECT_EQ(thread_busy[0].load(), 0);
  EXPECT_EQ(fake_stages_started.load(), 0);
  __argc = argc;
  dialog_.m_engine = nullptr;
  dialog_.m_pkg_loaded = 0;
  dialog_.m_dorvat_path[0] = '\0';
}

// A quit the tool posts itself (here the update command's, for a package path that is empty) would
// end the tool under a running burn: while a burn thread runs none is posted, and the stage ends
// the tool by its own result.
TEST_F(tool_dialog, the_tools_own_quit_waits_for_no_running_burn) {
  struct case_s {
    int busy_slot;  // -1: none
    bool quits;
  };
  dialog_.m_pkg_path[0] = '\0';
  for (const case_s c : {case_s{2, false}, case_s{0, false}, case_s{-1, true}}) {
    if (c.busy_slot >= 0) thread_busy[c.busy_slot].store(1);
    dialog_.OnBnClickedButtonUpdate();
    if (c.busy_slot >= 0) thread_busy[c.busy_slot].store(0);
    MSG msg;
    const bool quit = PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    EXPECT_EQ(quit, c.quits) << "busy slot " << c.busy_slot;
    if (quit) {
      EXPECT_EQ(msg.wParam, 1001u);
    }
  }
}

}  // namespace
