// The hidden dialog in this process: its controls after start-up pieces, the engine messages'
// effect on the log list, the progress bar and the posts to a host window, and the exits of the
// final messages.
#include "tarnwick_dlg.h"

#include <compat/compat.h>
#include <dbt.h>
#include <ruvel_ioctl.h>

#include <gtest/gtest.h>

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
  for (const case_s c : {case_s{3, 1, false}, case_s{4, 1, true}, case_s{4, 0, false}}) {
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

}  // namespace
