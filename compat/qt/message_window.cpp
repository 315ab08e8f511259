// A compat window owned by the GUI thread whose messages go to a nativeEvent-style handler.
#include <compat_qt/bridge.h>

namespace compat_qt {

namespace {
constexpr char16_t class_name[] = u"CompatQtMessageWindow";
}

message_window::message_window(const QString &title, native_handler handler, kind k) : handler_(std::move(handler)) {
  install();
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &message_window::procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = class_name;
    return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) return;
  std::u16string text(reinterpret_cast<const char16_t *>(title.utf16()), static_cast<size_t>(title.size()));
  hwnd_ = CreateWindowExW(0, class_name, text.c_str(), 0, 0, 0, 0, 0, k == kind::message_only ? HWND_MESSAGE : nullptr,
                          nullptr, GetModuleHandleW(nullptr), nullptr);
  if (hwnd_) SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

message_window::~message_window() {
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

LRESULT CALLBACK message_window::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto *self = reinterpret_cast<message_window *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && self->handler_) {
    MSG msg{hwnd, message, wparam, lparam, 0, POINT{0, 0}};
    qintptr result = 0;
    if (self->handler_(QByteArrayLiteral("windows_generic_MSG"), &msg, &result)) return static_cast<LRESULT>(result);
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace compat_qt
