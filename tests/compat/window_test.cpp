// Windows and messages inside one process: the window table, window procedures, queues and
// sent messages between threads.
#include <gtest/gtest.h>
#include <windows.h>
#include <compat/window_bridge.h>

#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What the test window procedure saw, in order.
thread_local std::vector<UINT> seen;
// Counts the slow handlers running at this moment, while the next counter keeps the highest number
// seen. Both are atomic because the handler runs on the window's thread and the test resets and
// reads them from its own.
std::atomic<int> in_handler{0};
std::atomic<int> most_in_handler{0};
// Lets a test know that the WM_USER + 3 handler is running and has not destroyed its window yet.
std::atomic<bool> destroying_handler_entered{false};

// Waits (up to five seconds) until the calling thread's queue holds something to serve.
bool wait_for_pending_message() {
  // Polling takes nothing from the queue, so the message is still there to be served. One
  // descriptor is watched, so 1 means ready and 0 means the time ran out.
  pollfd p{compat_message_queue_fd(), POLLIN, 0};
  return poll(&p, 1, 5000) == 1;
}

// Runs on the thread that owns the window and records into that thread's own list. Messages
// handled by a window on another thread therefore do not show up in the test's list.
LRESULT CALLBACK recording_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  seen.push_back(message);
  switch (message) {
    case WM_CREATE: {
      auto *cs = reinterpret_cast<CREATESTRUCTA *>(lparam);
      // A creation parameter of 0xBAD makes the window refuse its own creation.
      return cs->lpCreateParams == reinterpret_cast<void *>(0xBAD) ? -1 : 0;
    }
    // The result depends on both parameters, so it shows that they arrived intact: 20 and 2 give
    // 42.
    case WM_USER + 1: return static_cast<LRESULT>(wparam * 2 + lparam);
    case WM_USER + 2: {  // a slow handler that notices when two run at once
      int now = ++in_handler;
      int most = most_in_handler.load();
      // Raises the maximum unless it is already as high. A failed exchange reloads most, so the
      // loop also ends when another thread has stored an equal or higher count.
      while (now > most && !most_in_handler.compare_exchange_weak(most, now)) {
      }
      // Stays in the handler long enough for a second call, if one were let in, to overlap with
      // this one.
      std::this_thread::sleep_for(20ms);
      --in_handler;
      return static_cast<LRESULT>(wparam);
    }
    case WM_USER + 3:  // destroys its own window before it answers, once another message waits
      destroying_handler_entered = true;
      destroying_handler_entered.notify_all();
      // Holds the window until the second sender's message is in the queue. Without this the
      // window could be gone before that message was sent, and the case of a waiting sender would
      // not be reached.
      wait_for_pending_message();
      DestroyWindow(hwnd);
      // The first sender still gets this answer although the window no longer exists.
      return 7;
    case WM_DESTROY:
      // Windows ask to quit only when their user data is 1, so destroying the others leaves no
      // quit request behind for a later test on the same thread.
      if (GetWindowLongPtrA(hwnd, GWLP_USERDATA) == 1) PostQuitMessage(7);
      return 0;
    default: return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

// Answers -5 where recording_proc would compute a value from the parameters, so the result tells
// which procedure ran.
LRESULT CALLBACK other_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return message == WM_USER + 1 ? -5 : DefWindowProcW(hwnd, message, wparam, lparam);
}

void register_test_class(const char *name = "CompatTestWindow") {
  WNDCLASSA wc{};
  wc.lpfnWndProc = recording_proc;
  wc.lpszClassName = name;
  ATOM atom = RegisterClassA(&wc);
  // Classes last beyond a single test, so finding the name already taken is fine here.
  ASSERT_TRUE(atom != 0 || GetLastError() == static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
}

// The class name is fixed, so register_test_class has to run before this. The param ends up in
// lpCreateParams during WM_CREATE.
HWND make_window(const char *title, HWND parent = nullptr, DWORD style = 0, void *param = nullptr) {
  return CreateWindowExA(0, "CompatTestWindow", title, style, 0, 0, 0, 0, parent, nullptr, nullptr, param);
}

TEST(window_table, create_find_and_destroy) {
  register_test_class();
  // The list belongs to the thread, so it may still hold messages from earlier tests.
  seen.clear();
  HWND top = make_window("vistorcam_tarnbolt_host");
  ASSERT_NE(top, nullptr);
  // Both messages arrive during CreateWindowEx itself; no message loop has run yet.
  EXPECT_EQ(seen, (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
  HWND message_only = make_window("hidden sink", HWND_MESSAGE);
  HWND child = make_window("child", top, WS_CHILD | WS_VISIBLE);
  ASSERT_NE(message_only, nullptr);
  ASSERT_NE(child, nullptr);

  struct row {
    const char *cls;
    const char *title;
    HWND expected;
  };
  // A null class or title matches anything, while a given one has to match in full apart from
  // letter case.
  const row rows[] = {
      {nullptr, "vistorcam_tarnbolt_host", top},
      {nullptr, "VISTORCAM_TARNBOLT_HOST", top},  // the platform compares without case
      {"compattestwindow", "vistorcam_tarnbolt_host", top},
      {"CompatTestWindow", nullptr, top},
      {nullptr, "vistorcam_tarnbolt", nullptr},  // no partial titles
      {"OtherClass", "vistorcam_tarnbolt_host", nullptr},
      {nullptr, "hidden sink", nullptr},  // message-only windows are not found
      {nullptr, "child", nullptr},        // nor child windows
  };
  for (const row &r : rows) EXPECT_EQ(FindWindowA(r.cls, r.title), r.expected) << (r.title ? r.title : "(null)");
  EXPECT_EQ(FindWindowW(nullptr, u"vistorcam_tarnbolt_host"), top);

  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(top, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, GetCurrentProcessId());
  EXPECT_EQ(GetWindowLongPtrA(child, GWLP_HWNDPARENT), reinterpret_cast<LONG_PTR>(top));

  // Drops what creating the other two windows recorded, so the check below sees just the
  // destruction.
  seen.clear();
  EXPECT_TRUE(DestroyWindow(top));
  // The child goes first, then the window itself.
  EXPECT_EQ(seen, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY, WM_DESTROY, WM_NCDESTROY}));
  // The child was destroyed along with its parent, so a second attempt fails for either handle.
  for (HWND gone : {top, child}) {
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_FALSE(DestroyWindow(gone));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  }
  EXPECT_EQ(FindWindowA(nullptr, "vistorcam_tarnbolt_host"), nullptr);
  // This window has no tie to the top one and outlives it.
  EXPECT_TRUE(IsWindow(message_only));
  EXPECT_TRUE(DestroyWindow(message_only));
}

TEST(window_table, classes_and_creation_failures) {
  register_test_class();
  WNDCLASSA again{};
  again.lpfnWndProc = other_proc;
  // Class names ignore letter case, so this one counts as a duplicate of the test class.
  again.lpszClassName = "COMPATTESTWINDOW";
  EXPECT_EQ(RegisterClassA(&again), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  WNDCLASSEXW wide{};
  wide.cbSize = sizeof wide;
  wide.lpfnWndProc = other_proc;
  wide.lpszClassName = u"CompatTestWideWindow";
  ATOM atom = RegisterClassExW(&wide);
  ASSERT_NE(atom, 0);
  // A class can be named by its atom: the small number is passed in place of the string pointer.
  HWND by_atom = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(atom)), u"WinHotplugListener", 0,
                                 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(by_atom, nullptr);
  EXPECT_EQ(SendMessageW(by_atom, WM_USER + 1, 0, 0), -5);
  EXPECT_TRUE(DestroyWindow(by_atom));

  // The size field has to match the structure, and one byte less is refused even though the rest
  // is valid.
  wide.cbSize = sizeof wide - 1;
  wide.lpszClassName = u"BadSize";
  EXPECT_EQ(RegisterClassExW(&wide), 0);
  EXPECT_EQ(RegisterClassA(nullptr), 0);

  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "x", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), 1407u);  // ERROR_CANNOT_FIND_WND_CLASS
  // Its address serves as a handle that is not null and yet names no window.
  int not_a_window = 0;
  EXPECT_EQ(make_window("orphan", reinterpret_cast<HWND>(&not_a_window)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // A window whose WM_CREATE answers -1 is destroyed again and never returned.
  EXPECT_EQ(make_window("refused", nullptr, 0, reinterpret_cast<void *>(0xBAD)), nullptr);
  // The refused window must not linger in the window table either.
  EXPECT_EQ(FindWindowA(nullptr, "refused"), nullptr);
}

TEST(window_table, attributes_read_back_and_report_bad_input) {
  register_test_class();
  HWND hwnd = make_window("attributes");
  ASSERT_NE(hwnd, nullptr);

  struct row {
    int index;
    LONG_PTR value;
  };
  // The first value needs more than 32 bits, so an attribute stored too narrowly would show.
  const row rows[] = {
      {GWLP_USERDATA, static_cast<LONG_PTR>(0x123456789ABLL)},
      {GWL_STYLE, 0},
      {GWL_EXSTYLE, 0x08CF0024},
      {GWLP_ID, 1005},
  };
  for (const row &r : rows) {
    LONG_PTR before = GetWindowLongPtrA(hwnd, r.index);
    // Setting hands back the value that was there before. It is written through the narrow call
    // and read through the wide one, which shows that both work on the same attribute.
    EXPECT_EQ(SetWindowLongPtrA(hwnd, r.index, r.value), before) << r.index;
    EXPECT_EQ(GetWindowLongPtrW(hwnd, r.index), r.value) << r.index;
  }
  EXPECT_EQ(GetWindowLongA(hwnd, GWL_EXSTYLE), 0x08CF0024);
  // A previous value of 0 is told from a failure by the last error.
  SetLastError(99);
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
  // The call above left 0 as the old value, so 0 is the right answer here. That it is no failure
  // shows in the last error, which has gone from 99 to 0.
  EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_USERDATA, 5), 0);
  EXPECT_EQ(GetLastError(), 0u);

  // Replacing the procedure reroutes messages and gives back the old one.
  auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(other_proc)));
  EXPECT_EQ(old, recording_proc);
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 1, 1), -5);
  // Calls the old procedure directly while the window still routes to the new one: 20 * 2 + 2 =
  // 42.
  EXPECT_EQ(CallWindowProcA(old, hwnd, WM_USER + 1, 20, 2), 42);
  SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 20, 2), 42);

  EXPECT_EQ(GetWindowLongPtrA(hwnd, 12345), 0);
  EXPECT_EQ(GetLastError(), 1413u);  // ERROR_INVALID_INDEX

  // Titles: UTF-16 inside, UTF-8 for the narrow calls, cut to the buffer.
  EXPECT_TRUE(SetWindowTextW(hwnd, u"\u5f25\u745f\u5c9a\u63a7\u53f0"));
  char narrow[64];
  // Five characters of three UTF-8 bytes each make 15; the terminator is not counted.
  EXPECT_EQ(GetWindowTextA(hwnd, narrow, sizeof narrow), 15);
  EXPECT_STREQ(narrow, "\xe5\xbc\xa5\xe7\x91\x9f\xe5\xb2\x9a\xe6\x8e\xa7\xe5\x8f\xb0");
  EXPECT_EQ(FindWindowW(nullptr, u"\u5f25\u745f\u5c9a\u63a7\u53f0"), hwnd);
  WCHAR wide[3];
  // A buffer of three holds two characters and the terminator.
  EXPECT_EQ(GetWindowTextW(hwnd, wide, 3), 2);
  EXPECT_EQ(std::u16string(wide), u"\u5f25\u745f");
  EXPECT_EQ(GetWindowTextLengthW(hwnd), 5);
  // recording_proc has no case for this message, so DefWindowProc is what sets the title.
  EXPECT_EQ(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("via message")), TRUE);
  EXPECT_EQ(GetWindowTextLengthA(hwnd), 11);

  // Every call on a handle that names no window fails the platform's way.
  HWND bogus = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7777));
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrA(bogus, GWLP_USERDATA), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(SetWindowTextA(bogus, "x"));
  EXPECT_EQ(GetWindowTextA(bogus, narrow, sizeof narrow), 0);
  // The buffer still held the earlier title, so the failed call has to empty it.
  EXPECT_STREQ(narrow, "");
  EXPECT_EQ(GetWindowThreadProcessId(bogus, nullptr), 0u);
  EXPECT_FALSE(ShowWindow(bogus, SW_SHOW));
  EXPECT_FALSE(SetForegroundWindow(bogus));
  EXPECT_EQ(SendMessageA(bogus, WM_USER + 1, 1, 1), 0);
  EXPECT_FALSE(PostMessageA(bogus, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  MSG msg;
  // GetMessage has a third result, -1 for an error, which is why the loops here test for a value
  // above 0 and not just for a nonzero one.
  EXPECT_EQ(GetMessageA(&msg, bogus, 0, 0), -1);
  EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
  EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(DispatchMessageA(nullptr), 0);
  DestroyWindow(hwnd);
}

TEST(window_state, show_place_activate_and_flash_are_recorded) {
  register_test_class();
  HWND hwnd = make_window("state");
  // Has the same title on purpose, so that the search further down must choose between the two.
  HWND other = make_window("state");
  ASSERT_NE(hwnd, nullptr);

  struct step {
    int command;
    // What ShowWindow returns: whether the window was visible before the command. The fields after
    // it describe the state it leaves.
    BOOL was_visible;
    BOOL visible;
    BOOL iconic;
    BOOL zoomed;
  };
  // The steps build on each other. A minimized window still counts as visible, hiding a maximized
  // one keeps it maximized, and SW_SHOWNORMAL clears that again.
  const step steps[] = {
      {SW_SHOW, FALSE, TRUE, FALSE, FALSE},   {SW_MINIMIZE, TRUE, TRUE, TRUE, FALSE},
      {SW_RESTORE, TRUE, TRUE, FALSE, FALSE}, {SW_SHOWMAXIMIZED, TRUE, TRUE, FALSE, TRUE},
      {SW_HIDE, TRUE, FALSE, FALSE, TRUE},    {SW_SHOWNORMAL, FALSE, TRUE, FALSE, FALSE},
  };
  for (const step &s : steps) {
    EXPECT_EQ(ShowWindow(hwnd, s.command), s.was_visible) << s.command;
    EXPECT_EQ(IsWindowVisible(hwnd), s.visible) << s.command;
    EXPECT_EQ(IsIconic(hwnd), s.iconic) << s.command;
    EXPECT_EQ(IsZoomed(hwnd), s.zoomed) << s.command;
  }

  // The burning tool hides its dialog for good this way.
  SetWindowLongA(hwnd, GWL_STYLE, 0);
  // SWP_NOSIZE and SWP_NOMOVE make the four zeros count for nothing, so the window is hidden but
  // not moved or resized.
  EXPECT_TRUE(SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER));
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_TRUE(SetWindowPos(hwnd, nullptr, 10, 20, 300, 200, SWP_NOZORDER | SWP_SHOWWINDOW));
  RECT rect{};
  EXPECT_TRUE(GetWindowRect(hwnd, &rect));
  EXPECT_EQ(rect.left, 10);
  // The rectangle holds edges, not sizes: top 20 plus height 200 gives 220.
  EXPECT_EQ(rect.bottom, 220);
  EXPECT_TRUE(IsWindowVisible(hwnd));

  // The most recently raised of two equal titles is the one found.
  EXPECT_TRUE(SetForegroundWindow(other));
  EXPECT_EQ(FindWindowA(nullptr, "state"), other);
  EXPECT_TRUE(SetForegroundWindow(hwnd));
  EXPECT_EQ(GetForegroundWindow(), hwnd);
  EXPECT_EQ(FindWindowA(nullptr, "state"), hwnd);
  // FlashWindow returns whether the window was active before the call, hence TRUE for the
  // foreground window and FALSE for the other.
  EXPECT_TRUE(FlashWindow(hwnd, TRUE));
  EXPECT_FALSE(FlashWindow(other, TRUE));
  compat_window_record record{};
  ASSERT_TRUE(compat_window_get_record(hwnd, &record));
  // Flashing the other window does not count here, as each window has a count of its own.
  EXPECT_EQ(record.flash_count, 1u);
  EXPECT_TRUE(record.foreground);

  MONITORINFO info{};
  info.cbSize = sizeof info;
  EXPECT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info));
  // The work area ends above the bottom of the monitor.
  EXPECT_GT(info.rcMonitor.bottom, info.rcWork.bottom);
  // A size that does not fit the structure makes the call fail.
  info.cbSize = 4;
  EXPECT_FALSE(GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info));

  DestroyWindow(hwnd);
  // The foreground does not pass on to the other window, which still exists.
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  DestroyWindow(other);
}

TEST(messages, posted_messages_queue_in_order_and_quit_comes_last) {
  register_test_class();
  HWND hwnd = make_window("queue");
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, 1);  // its WM_DESTROY asks to quit with 7
  // The wParam values serve as marks by which the messages are told apart below.
  ASSERT_TRUE(PostMessageA(hwnd, WM_USER + 1, 1, 0));
  ASSERT_TRUE(PostMessageA(hwnd, WM_USER + 3, 2, 0));
  // A quit request does not take a place in the queue: the message posted after it is still
  // delivered first, and the second request replaces the code of this one.
  PostQuitMessage(1001);
  ASSERT_TRUE(PostMessageA(hwnd, WM_USER + 1, 3, 0));
  PostQuitMessage(1003);

  MSG msg{};
  // Peeking without removing leaves the message; a filter skips the others.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  // The filter reaches past message 1 to message 2. That one is taken out but not dispatched, so
  // its handler never destroys the window.
  ASSERT_TRUE(PeekMessageA(&msg, hwnd, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  EXPECT_FALSE(PeekMessageA(&msg, hwnd, WM_USER + 3, WM_USER + 3, PM_REMOVE));

  seen.clear();
  std::vector<WPARAM> order;
  BOOL got;
  while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
    order.push_back(msg.wParam);
    EXPECT_EQ(TranslateMessage(&msg), FALSE);
    // The lParam is 0, so the answers are twice the wParam: 2 and 6.
    EXPECT_EQ(DispatchMessageA(&msg), static_cast<LRESULT>(msg.wParam * 2));
  }
  EXPECT_EQ(got, 0);
  EXPECT_EQ(order, (std::vector<WPARAM>{1, 3}));
  EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 1}));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 1003u);  // the last request's code
  // Two requests gave a single WM_QUIT, and reading it used it up.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

  // Messages posted to a window that is then destroyed are dropped with it.
  PostMessageA(hwnd, WM_USER + 1, 9, 0);
  // The window's WM_DESTROY asks to quit with 7, so a quit is the next thing in the queue if
  // message 9 went with the window. Taking it out also leaves the thread without a pending quit.
  DestroyWindow(hwnd);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
}

// A window on its own thread, pumping until told to stop.
struct pumping_thread {
  std::atomic<HWND> hwnd{nullptr};
  std::atomic<DWORD> tid{0};
  std::thread thread;

  // With pump false the thread waits until a message has arrived and then ends without serving it.
  explicit pumping_thread(bool pump = true) {
    thread = std::thread([this, pump] {
      register_test_class();
      // Stored before the window handle, so it is already set when the constructor returns.
      tid = GetCurrentThreadId();
      hwnd = make_window("pumped");
      hwnd.notify_all();
      if (!pump) {
        wait_for_pending_message();
        return;  // leaves without serving what waits: its windows go with it
      }
      MSG msg;
      while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    });
    // Waits until the thread has stored its window handle, so that a test can use it at once.
    hwnd.wait(nullptr);
  }
  ~pumping_thread() {
    // WM_CLOSE destroys the window by way of DefWindowProc, but the loop ends only if WM_DESTROY
    // then asks to quit. A test with a pumping owner therefore sets the user data to 1, or the
    // join below would wait forever.
    if (IsWindow(hwnd)) PostMessageA(hwnd, WM_CLOSE, 0, 0);
    thread.join();
  }
};

TEST(messages, send_to_another_thread_runs_on_the_owner_and_returns_its_result) {
  pumping_thread owner;
  SetWindowLongPtrA(owner.hwnd, GWLP_USERDATA, 1);  // WM_CLOSE -> destroy -> quit
  EXPECT_EQ(SendMessageA(owner.hwnd, WM_USER + 1, 20, 2), 42);

  in_handler = 0;
  most_in_handler = 0;
  std::vector<std::thread> senders;
  std::atomic<int> correct{0};
  for (int i = 0; i < 6; ++i) {
    senders.emplace_back([&, i] {
      // Each sender expects its own number back, so answers handed to the wrong sender would lower
      // the count.
      if (SendMessageA(owner.hwnd, WM_USER + 2, static_cast<WPARAM>(100 + i), 0) == 100 + i) ++correct;
    });
  }
  for (std::thread &s : senders) s.join();
  EXPECT_EQ(correct, 6);
  EXPECT_EQ(most_in_handler, 1);  // served one at a time
}

TEST(messages, send_returns_zero_when_the_window_goes_away) {
  {
    // A sender that waits behind a handler which destroys the window gets 0.
    pumping_thread owner;
    SetWindowLongPtrA(owner.hwnd, GWLP_USERDATA, 1);  // its destruction ends the owner's loop
    destroying_handler_entered = false;
    // Needs a thread of its own, since SendMessage blocks until the handler has returned.
    std::thread first([&] { EXPECT_EQ(SendMessageA(owner.hwnd, WM_USER + 3, 0, 0), 7); });
    // Once the handler has been entered, the next send is sure to queue up behind it. Its arrival
    // lets the handler go on to destroy the window, and the waiting send returns 0 where the
    // handler would have given 42.
    destroying_handler_entered.wait(false);
    EXPECT_EQ(SendMessageA(owner.hwnd, WM_USER + 1, 20, 2), 0);
    first.join();
    EXPECT_FALSE(IsWindow(owner.hwnd));
  }
  // The owner thread ends without ever serving its queue.
  pumping_thread silent(false);
  HWND hwnd = silent.hwnd;
  auto start = std::chrono::steady_clock::now();
  // This message is also what wakes the silent owner, which then ends without answering.
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 20, 2), 0);
  // The sender is released when the owner ends, well before any five-second wait would have run
  // out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  silent.thread.join();
  // The destructor joins the thread, which fails on one that is already joined, so an empty thread
  // takes its place.
  silent.thread = std::thread([] {});
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 20, 2), 0);
  EXPECT_FALSE(PostMessageA(hwnd, WM_USER + 1, 0, 0));
}

TEST(messages, threads_that_send_to_each_other_do_not_deadlock) {
  register_test_class();
  HWND mine = make_window("mine");
  static thread_local HWND partner;
  // Static, because a window procedure cannot be a lambda with captures.
  static std::atomic<HWND> back{nullptr};
  back = mine;
  WNDCLASSA wc{};
  wc.lpszClassName = "Relay";
  wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    // Handling a sent message by sending back to the sender's own window.
    if (message == WM_USER + 9) return SendMessageA(back, WM_USER + 1, wparam, 1);
    return DefWindowProcA(hwnd, message, wparam, lparam);
  };
  RegisterClassA(&wc);
  std::atomic<HWND> relay{nullptr};
  std::atomic<bool> ready{false};
  std::thread other([&] {
    relay = CreateWindowExA(0, "Relay", "relay", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // Set apart from the handle, so the waiting test goes on even when creation gave null and can
    // then check for it.
    ready = true;
    ready.notify_all();
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    DestroyWindow(relay);
  });
  ready.wait(false);
  partner = relay;
  ASSERT_NE(partner, nullptr);
  // The relay answers by sending 10 and 1 to this thread's window, giving 10 * 2 + 1 = 21. This
  // thread has to serve that message while it is itself blocked in SendMessage.
  EXPECT_EQ(SendMessageA(partner, WM_USER + 9, 10, 0), 21);
  DWORD tid = GetWindowThreadProcessId(partner, nullptr);
  EXPECT_NE(tid, GetCurrentThreadId());
  // The relay never asks to quit, so the message that ends its loop is posted from here.
  PostMessageA(partner, WM_QUIT, 0, 0);
  other.join();
  EXPECT_FALSE(IsWindow(partner));
  DestroyWindow(mine);
}

TEST(messages, queue_descriptor_signals_pending_work) {
  int fd = compat_message_queue_fd();
  ASSERT_GE(fd, 0);
  MSG msg;
  // Earlier tests on this thread may have left messages, which would keep the descriptor readable.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  // The timeout of 0 looks at the state right now without waiting.
  auto readable = [fd] {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  };
  EXPECT_FALSE(readable());
  register_test_class();
  HWND hwnd = make_window("signal");
  // Joining first makes sure that the message has been posted before the descriptor is checked.
  std::thread([hwnd] { PostMessageA(hwnd, WM_USER, 0, 0); }).join();
  EXPECT_TRUE(readable());
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(readable());
  PostMessageA(hwnd, WM_USER, 0, 0);  // from this thread: no socket involved, still signalled
  EXPECT_TRUE(readable());
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(readable());
  DestroyWindow(hwnd);

  // Moving to another machine root gives the thread a new queue behind the same descriptor.
  std::string previous = getenv("COMPAT_ROOT");
  std::string moved = previous + "/moved";
  ASSERT_EQ(mkdir(moved.c_str(), 0700), 0);
  setenv("COMPAT_ROOT", moved.c_str(), 1);
  // The number stays the same, so code that already polls this descriptor need not fetch it again
  // after the move.
  EXPECT_EQ(compat_message_queue_fd(), fd);
  HWND there = make_window("signal");
  std::thread([there] { PostMessageA(there, WM_USER, 0, 0); }).join();
  EXPECT_TRUE(readable());
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(there);
  // Puts the variable back, as it applies to the whole process.
  setenv("COMPAT_ROOT", previous.c_str(), 1);
}

TEST(messages, a_native_id_names_the_window_in_its_own_process) {
  register_test_class();
  HWND hwnd = make_window("native");
  // Gives the window a second handle value beside its own.
  ASSERT_TRUE(compat_window_set_native_id(hwnd, 0x2E00005));
  HWND alias = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x2E00005));
  EXPECT_TRUE(IsWindow(alias));
  EXPECT_TRUE(SetWindowTextW(alias, u"renamed"));
  // The title set through the alias is found on the window, and the search returns the window's
  // own handle and not the alias.
  EXPECT_EQ(FindWindowA(nullptr, "renamed"), hwnd);
  EXPECT_EQ(SendMessageA(alias, WM_USER + 1, 1, 0), 2);
  DestroyWindow(hwnd);
  // The window was destroyed through its own handle, and the alias goes with it.
  EXPECT_FALSE(IsWindow(alias));
}

}  // namespace
