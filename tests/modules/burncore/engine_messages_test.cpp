// The engine's messages: every row of the message table in both code pages, and the rules by
// which the senders fill the block and send it to the tool's window.
#include "burn_msg.h"
#include "burn_window_recorder.h"

#include <compat/compat.h>
#include <compat/virtual_clock.h>

#include <gtest/gtest.h>

#include <iconv.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct expected_row {
  int code;
  const char *zh;  // UTF-8 here; the engine holds code page 936
  const char *en;
  // The lengths are those in code page 936, where a Chinese character takes 2 bytes instead of 3.
  // The text of status 32 has 1 blank, 2 characters and 9 blanks: 1 + 4 + 9 = 14. Writing them out
  // catches a blank lost while editing a text here.
  size_t zh_bytes;
  size_t en_bytes;
};

// Spelling and padding are part of the data. A text corrected only here makes expect_group fail
// until the engine's table holds the same bytes.
const expected_row status_rows[] = {
    {0, " 量产成功     ", " Burn execute successs", 14, 22},
    {16, " 正在量产     ", " STEP                 ", 14, 22},
    {32, " 错误         ", " ERROR                ", 14, 22},
    {48, " 警告         ", " WARN                 ", 14, 22},
    {64, " dorvat 初始化 ", " DORVAT init       ", 15, 19},
    {80, " 正在量产中   ", " Burn running     ", 14, 18},
    {96, "烧写完成，请移出介质", " Successs，please remove the medium", 20, 35},
    {112, "等待放入介质", " Wait to put the medium", 12, 23},
};

// The rows are not sorted by code: 300 and 301 come first, and 108 stands between 211 and 205.
// expect_group compares by position, so a new row has to go in at the same place as in the
// engine's table.
const expected_row error_rows[] = {
    {300, " 加载dll失败       ", " load dll failed       ", 19, 23},
    {301, " 卸载dll失败       ", " upload dll failed       ", 19, 25},
    {101, " 打开pkg失败       ", " open pkg failed       ", 19, 23},
    {102, " 关闭pkg失败       ", " close pkg failed      ", 19, 23},
    {103, " 打开设备失败      ", " open  dev failed      ", 19, 23},
    {104, " 关闭设备失败      ", " close dev failed      ", 19, 23},
    {105, " CFG解析出错       ", " parse CFG error       ", 19, 23},
    {106, " IMBR解析出错      ", " parse IMBR error      ", 19, 23},
    {107, " IMBR数据出错      ", " check IMBR error      ", 19, 23},
    {201, " 烧写prevoke失败   ", " down prevoke faild    ", 19, 23},
    {202, " 烧写tailgon失败    ", " down tailgon failed    ", 20, 24},
    {203, " 烧写IMBR失败\t  ", " down IMBR faild\t     ", 16, 22},
    {204, " 烧写分区数据出错  ", " down partition failed ", 19, 23},
    {210, " pol 处理出错      ", " pol err               ", 19, 23},
    {211, " pom 处理出错      ", " pom err               ", 19, 23},
    {108, " 数据传输异常      ", " pom xfer error        ", 19, 23},
    {205, " 扫描介质失败      ", " scan storage failed   ", 19, 23},
    {206, " 数据校验失败      ", " verify data failed   ", 19, 22},
    {207, " 初始化系统失败      ", " init system failed   ", 21, 22},
    {208, " 格式化失败      ", " format device failed   ", 17, 24},
    {209, " 固件格式错误      ", " pkg style error   ", 19, 19},
    {212, " 介质类型不匹配      ", " storage type nor correct   ", 21, 28},
    {213, " 未扫描到介质类型      ", " storage type not scanned，is 0xFF   ", 23, 37},
    {215, " 获取spnd容量失败      ", " get spi nand cap error   ", 23, 26},
    {216, " 从固件包获取item失败      ", " get item failed form pkg   ", 27, 28},
    {217, " 分区表配置item小于对应镜像      ", " partition table item configuration is too small   ", 33, 51},
    {218, " 首分区校验失败      ", " first partition verify error   ", 21, 32},
};

// These codes only choose a text. Such a message goes out with the type DORVAT_RUNNING and without
// the code, unlike a status row, whose code is the message type itself.
const expected_row run_rows[] = {
    {501, " 正在量产中 ", " Burn running   ", 12, 16},
    {502, " 正在扫描介质中  ", " scanning storage  ", 17, 19},
    {503, " 正在格式化中  ", " formatting   ", 15, 14},
    {504, " 正在校验中  ", " verifying     ", 13, 15},
};

std::string to_gbk(const char *utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  // iconv does not grow its output, so the buffer is made larger than needed and cut afterwards.
  // These texts get shorter: a Chinese character goes from 3 bytes to 2.
  std::string in(utf8), out(in.size() * 2 + 4, '\0');
  char *src = in.data(), *dst = out.data();
  size_t src_left = in.size(), dst_left = out.size();
  size_t done = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  EXPECT_NE(done, (size_t)-1) << utf8;
  // iconv lowers dst_left by the bytes it writes, so the full size minus the rest is the length of
  // the converted text.
  out.resize(out.size() - dst_left);
  return out;
}

void expect_group(burn_msg_group group, const expected_row *expected, size_t expected_count) {
  int count = 0;
  const burn_msg_row *rows = burn_msg_rows(group, &count);
  // Must stop the function when the counts differ, since the loop below would otherwise read past
  // the end of the shorter table.
  ASSERT_EQ((size_t)count, expected_count);
  for (size_t i = 0; i < expected_count; ++i) {
    SCOPED_TRACE(expected[i].code);
    EXPECT_EQ(rows[i].code, expected[i].code) << "table order";
    EXPECT_EQ(std::string(rows[i].zh), to_gbk(expected[i].zh));
    // The English column is converted too, because rows 96 and 213 contain a character outside
    // ASCII.
    EXPECT_EQ(std::string(rows[i].en), to_gbk(expected[i].en));
    EXPECT_EQ(strlen(rows[i].zh), expected[i].zh_bytes);
    EXPECT_EQ(strlen(rows[i].en), expected[i].en_bytes);
  }
}

// Sets the machine's ANSI code page for one test.
class code_page_scope {
 public:
  explicit code_page_scope(const char *acp) { setenv("COMPAT_ACP", acp, 1); }
  // The variable is removed and not set back to an earlier value, so two of these must not be
  // nested: the end of the inner one would also end the outer one. It belongs to the whole process
  // and not to one thread.
  ~code_page_scope() { unsetenv("COMPAT_ACP"); }
};

TEST(burn_messages, every_row_has_its_code_and_texts_in_both_columns) {
  expect_group(BURN_MSG_STATUS, status_rows, std::size(status_rows));
  expect_group(BURN_MSG_ERROR, error_rows, std::size(error_rows));
  expect_group(BURN_MSG_RUN, run_rows, std::size(run_rows));
}

TEST(burn_messages, the_english_column_carries_the_full_width_comma_of_rows_96_and_213) {
  // The two bytes are the full-width comma in code page 936. As escapes they don't depend on the
  // encoding of this source file.
  EXPECT_NE(strstr(burn_msg_find(BURN_MSG_STATUS, 96)->en, "\xA3\xAC"), nullptr);
  EXPECT_NE(strstr(burn_msg_find(BURN_MSG_ERROR, 213)->en, "\xA3\xAC"), nullptr);
}

struct code_page_case {
  const char *acp;
  bool chinese;
};

class burn_messages_sent : public ::testing::TestWithParam<code_page_case> {
 protected:
  burn_window_recorder window;
  dorvat_thread_para para{};
  void SetUp() override { para.hWnd = window.value(); }
  // Gives the text expected under the code page of the current parameter, already converted to the
  // bytes that the window receives.
  std::string column(const expected_row &row) { return to_gbk(GetParam().chinese ? row.zh : row.en); }
};

TEST_P(burn_messages_sent, every_error_row_arrives_as_its_bracketed_code_and_text) {
  code_page_scope scope(GetParam().acp);
  for (const expected_row &row : error_rows) {
    SCOPED_TRACE(row.code);
    // Without this the messages of earlier rows would stay in the list, and received[0] would
    // always be the first row.
    window.clear();
    ASSERT_EQ(send_err_msg(&para, row.code), 0);
    ASSERT_EQ(window.received.size(), 1u);
    const burn_window_record &got = window.received[0];
    // The sender passes on the very block it was given. Only the stage flows make a copy first.
    EXPECT_EQ(got.block, &para);
    EXPECT_EQ(got.msg_type, DORVAT_ERROR);
    std::string text = "[" + std::to_string(row.code) + "]" + column(row);
    EXPECT_EQ(got.info, text);
    EXPECT_EQ(got.info.size(), text.size());
  }
}

TEST_P(burn_messages_sent, every_status_and_running_row_arrives_with_its_text) {
  code_page_scope scope(GetParam().acp);
  for (const expected_row &row : status_rows) {
    SCOPED_TRACE(row.code);
    window.clear();
    send_msg_info(&para, row.code);
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].msg_type, row.code);
    EXPECT_EQ(window.received[0].info, column(row));
  }
  for (const expected_row &row : run_rows) {
    SCOPED_TRACE(row.code);
    window.clear();
    ASSERT_EQ(send_run_msg(&para, row.code), 0);
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].msg_type, DORVAT_RUNNING);
    EXPECT_EQ(window.received[0].info, column(row));
  }
}

INSTANTIATE_TEST_SUITE_P(code_pages, burn_messages_sent,
                         ::testing::Values(code_page_case{"936", true}, code_page_case{"1252", false}),
                         [](const ::testing::TestParamInfo<code_page_case> &info) {
                           // A test name may hold only letters, digits and underscores, so the
                           // code page becomes acp_936 or acp_1252.
                           return std::string("acp_") + info.param.acp;
                         });

class burn_message_rules : public ::testing::Test {
 protected:
  burn_window_recorder window;
  dorvat_thread_para para{};
  void SetUp() override { para.hWnd = window.value(); }
};

TEST_F(burn_message_rules, error_202_carries_the_tables_text_of_24_bytes_after_its_code) {
  ASSERT_EQ(send_err_msg(&para, BURN_ERR_DOWN_TAILGON), 0);
  ASSERT_EQ(window.received.size(), 1u);
  EXPECT_EQ(window.received[0].info, "[202] down tailgon failed    ");
  // "[202]" takes 5 bytes and the text 24, which makes 29.
  EXPECT_EQ(window.received[0].info.size(), 29u);
}

TEST_F(burn_message_rules, a_repeated_progress_sends_once_and_above_100_fails_unsent) {
  EXPECT_EQ(send_progress_msg(&para, 100), 0);
  // The second 100 equals the Step already in the block. The call succeeds, but nothing is sent.
  EXPECT_EQ(send_progress_msg(&para, 100), 0);
  ASSERT_EQ(window.received.size(), 1u);
  EXPECT_EQ(window.received[0].msg_type, DORVAT_STEP);
  EXPECT_EQ(window.received[0].step, 100);
  EXPECT_EQ(window.received[0].info, "");
  EXPECT_NE(send_progress_msg(&para, 101), 0);
  EXPECT_EQ(window.received.size(), 1u);
  // The refused 101 must not reach Step either, or the next valid value would be compared with a
  // number that was never sent.
  EXPECT_EQ(para.Step, 100);
  EXPECT_EQ(send_progress_msg(&para, 40), 0) << "progress may also go down";
  EXPECT_EQ(window.received.size(), 2u);
  EXPECT_EQ(window.received[1].step, 40);
}

TEST_F(burn_message_rules, progress_from_the_callers_starting_step_is_not_sent_again) {
  // para is zeroed, so Step is already 0 and this counts as a repeat. A flow that begins at 0
  // therefore sends no first progress message.
  EXPECT_EQ(send_progress_msg(&para, 0), 0);
  EXPECT_TRUE(window.received.empty());
}

TEST_F(burn_message_rules, codes_without_a_row_send_nothing_but_set_the_type_and_clear_the_text) {
  strcpy(para.MsgInfo, "left over");
  // The return value is 0 although nothing is sent, so a caller can't tell from it that a code has
  // no row.
  EXPECT_EQ(send_err_msg(&para, 999), 0);
  EXPECT_EQ(para.MsgType, DORVAT_ERROR);
  EXPECT_STREQ(para.MsgInfo, "");
  strcpy(para.MsgInfo, "left over");
  EXPECT_EQ(send_run_msg(&para, 505), 0);
  EXPECT_EQ(para.MsgType, DORVAT_RUNNING);
  EXPECT_STREQ(para.MsgInfo, "");
  para.MsgType = 7;
  EXPECT_EQ(send_msg_info(&para, 17), 0);
  EXPECT_EQ(para.MsgType, 7) << "an unknown status type leaves the block alone";
  EXPECT_TRUE(window.received.empty());
}

TEST_F(burn_message_rules, senders_fail_on_a_null_block_and_lookups_on_a_null_buffer) {
  EXPECT_NE(send_err_msg(nullptr, 211), 0);
  EXPECT_NE(send_run_msg(nullptr, 501), 0);
  EXPECT_NE(send_progress_msg(nullptr, 5), 0);
  EXPECT_NE(get_err_str(211, nullptr), 0);
  EXPECT_NE(get_run_str(501, nullptr), 0);
  char out[BURN_MSG_TEXT_LEN];
  EXPECT_NE(get_err_str(501, out), 0) << "a running code is not an error row";
  EXPECT_NE(get_run_str(211, out), 0) << "an error code is not a running row";
}

TEST_F(burn_message_rules, the_message_goes_to_the_window_named_by_the_block) {
  burn_window_recorder other;
  para.hWnd = other.value();
  send_run_msg(&para, BURN_RUN_SCANNING);
  EXPECT_TRUE(window.received.empty());
  ASSERT_EQ(other.received.size(), 1u);
  EXPECT_EQ(other.received[0].block, &para);
}

TEST_F(burn_message_rules, senders_of_one_block_on_several_threads_never_mix_their_fields) {
  // The window's thread handles the messages while three threads send with the same block, as a
  // flow and its watchdog do; each message must arrive with the type and text of one sender.
  constexpr int per_thread = 500;
  // Values from WM_APP on are free for a program's own messages, so this one can't collide with a
  // system message.
  constexpr UINT sender_done = WM_APP + 1;
  HWND target = dorvat_window(&para);
  std::vector<std::thread> senders;
  senders.emplace_back([&] {
    for (int i = 0; i < per_thread; ++i) send_err_msg(&para, BURN_ERR_POM);
    PostMessageA(target, sender_done, 0, 0);
  });
  senders.emplace_back([&] {
    // The value switches between 10 and 11, because the same step twice in a row would not be
    // sent.
    for (int i = 0; i < per_thread; ++i) send_progress_msg(&para, 10 + i % 2);
    PostMessageA(target, sender_done, 0, 0);
  });
  senders.emplace_back([&] {
    for (int i = 0; i < per_thread; ++i) send_run_msg(&para, BURN_RUN_VERIFYING);
    PostMessageA(target, sender_done, 0, 0);
  });
  int done = 0;
  MSG msg;
  // This thread owns the window, so it has to fetch messages until all three senders have reported
  // their end. GetMessageA gives 0 on WM_QUIT and -1 on an error, and either one ends the loop.
  while (done < 3 && GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == sender_done)
      ++done;
    else
      DispatchMessageA(&msg);
  }
  // The join has to come after the loop. A sender that waits for its message to be handled could
  // not finish while this thread was blocked here.
  for (auto &s : senders) s.join();

  const std::string pom = "[211] pom err               ";
  const std::string verifying = " verifying     ";
  // The lower bound counts just the error and the running sender, 500 messages each.
  ASSERT_GE(window.received.size(), size_t(2 * per_thread));
  for (const burn_window_record &got : window.received) {
    switch (got.msg_type) {
      case DORVAT_ERROR: EXPECT_EQ(got.info, pom); break;
      case DORVAT_STEP:
        EXPECT_EQ(got.info, "");
        EXPECT_TRUE(got.step == 10 || got.step == 11) << got.step;
        break;
      case DORVAT_RUNNING: EXPECT_EQ(got.info, verifying); break;
      default: ADD_FAILURE() << "type " << got.msg_type;
    }
  }
}

// The two test senders walk the table with a pause of 2000 ms before every message: error rows in
// place of the error status, the progress values 0 to 90 in place of the step status, every
// other status row itself with Step 0 and its English text, whatever the code page.
TEST_F(burn_message_rules, the_test_senders_walk_the_table_2000_ms_apart) {
  code_page_scope scope("936");
  std::vector<burn_window_record> want;
  int step = 0;  // an error message leaves Step as the messages before it set it
  auto progress = [&] {
    // The 0 is expected as well, even though Step is 0 at that point. send_progress_msg would
    // leave it out as a repeat, but the walk sends it.
    for (step = 0; step <= 90; step += 10) want.push_back({&para, DORVAT_STEP, step, "", 0});
    // The loop leaves step at 100, a value that is never sent. The error messages that follow
    // carry the last one sent, 90.
    step = 90;
  };
  for (const expected_row &row : status_rows) {
    if (row.code == DORVAT_ERROR) {
      for (const expected_row &e : error_rows)
        want.push_back({&para, DORVAT_ERROR, step, "[" + std::to_string(e.code) + "]" + to_gbk(e.zh), 0});
    } else if (row.code == DORVAT_STEP) {
      progress();
    } else {
      // The English text is expected although the code page is 936. The error rows above come in
      // Chinese under the same setting.
      want.push_back({&para, row.code, 0, to_gbk(row.en), 0});
      step = 0;
    }
  }
  // On the virtual clock the pauses can be measured to the millisecond. It starts at 1000000,
  // which is why that number is taken off below.
  compat_clock_virtual(1000000);
  compat_clock_auto(1);
  ASSERT_EQ(send_msg_test(&para), 0);
  const ULONGLONG walked = GetTickCount64() - 1000000;
  const std::vector<burn_window_record> walk = window.received;
  window.clear();
  ASSERT_EQ(send_progress_msg_test(&para), 0);
  // The clock runs on from the first walk, so its time is taken off too and only the second walk
  // remains.
  const ULONGLONG progressed = GetTickCount64() - 1000000 - walked;
  compat_clock_real();

  // Six status rows, 10 progress values and 27 error rows make 43 messages, so the walk takes
  // 86000 ms.
  EXPECT_EQ(walked, 2000u * want.size());
  ASSERT_EQ(walk.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(walk[i].msg_type, want[i].msg_type);
    EXPECT_EQ(walk[i].step, want[i].step) << "type " << want[i].msg_type;
    EXPECT_EQ(walk[i].info, want[i].info);
  }
  EXPECT_EQ(progressed, 2000u * 10);
  ASSERT_EQ(window.received.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(window.received[i].msg_type, DORVAT_STEP);
    EXPECT_EQ(window.received[i].step, 10 * i);
  }
  EXPECT_NE(send_msg_test(nullptr), 0);
  EXPECT_NE(send_progress_msg_test(nullptr), 0);
}

TEST(burn_block_dump, names_every_field_in_order_and_never_reads_past_a_text_field) {
  dorvat_thread_para para{};
  para.hWnd = 0x1234;
  para.MsgType = 32;
  para.Step = 7;
  memset(para.MsgInfo, 'M', sizeof para.MsgInfo);  // no terminator in the field
  strcpy(para.WorkDir, "Z:\\tool\\2");
  strcpy(para.PKGPath, "Z:\\fw.pkg");
  para.usbID = 2;
  memset(para.usbName, 'N', sizeof para.usbName);
  para.usbNum = 2;
  para.data[0] = 0;
  // The first byte of data is zero and the others are 0xFF. The dump is expected to show an empty
  // text, so it has to stop at that zero.
  memset(&para.data[1], 0xFF, sizeof para.data - 1);
  para.rop_prv = 9;
  compat_debug_capture(1);
  dump_thread_para(&para);
  const std::string log = compat::debug_take();
  compat_debug_capture(0);
  // The thread number differs from run to run, so only its label is listed. Numbers are printed in
  // decimal: 0x1234 appears as 4660.
  const std::vector<std::string> lines = {"Tid ",
                                          "hWnd 4660\n",
                                          "MsgType 32\n",
                                          "Step 7\n",
                                          "MsgInfo[DORVAT_MSG_LEN] " + std::string(512, 'M') + "\n",
                                          "zero1 0\n",
                                          "WorkDir[MAX_PATH] Z:\\tool\\2\n",
                                          "PKGPath[MAX_PATH] Z:\\fw.pkg\n",
                                          "usbID 2\n",
                                          "usbID 2 usbName[USB_NAME_LEN] " + std::string(512, 'N') + "\n",
                                          "usbGUID[GUID_LEN] \n",
                                          "zero2 0\n",
                                          "usbNum 2\n",
                                          "data[64] \n",
                                          "rop_prv 9\n",
                                          "linuxusb[64] 0\n"};
  size_t at = log.find("-----");
  ASSERT_NE(at, std::string::npos) << log;
  for (const std::string &line : lines) {
    // Each search starts behind the line found before it, which proves the order. It also keeps
    // the two lines that begin with "usbID 2" apart.
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " in " << log;
    at = found + line.size();
  }
  // The search starts after the last field, so the opening dashes can't be taken for the closing
  // ones.
  EXPECT_NE(log.find("-----", at), std::string::npos) << "a closing dash line";
}

}  // namespace
