// Windows of the framework: the tie between a window handle and its object, the message-map
// dispatch and the default handling of the messages the dialogs rely on.
#include <afxwin.h>

#include <mutex>

namespace {

// Guards the handle map below. It is not recursive, so it is held only around map access and never
// while a window procedure runs.
std::mutex &objects_lock() {
  static std::mutex lock;
  return lock;
}
std::map<HWND, CWnd *> &objects() {
  static std::map<HWND, CWnd *> all;
  return all;
}

// The initializer of the static runs once, so the class is registered exactly once and before the
// first CreateWindowExA that names it.
const char *framework_class() {
  static const char *name = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &AfxWndProc;
    wc.lpszClassName = "AfxFrameworkWindow";
    RegisterClassA(&wc);
    return "AfxFrameworkWindow";
  }();
  return name;
}

}  // namespace

// The root of each map chain: it has no entries and no base map, which is what ends the search in
// FindMessageEntry.
const AFX_MSGMAP *CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP *CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY *CCmdTarget::FindMessageEntry(UINT message, UINT code, UINT id) const {
  // Goes from the most derived class towards the root, so a derived class's entry hides its base's
  // entry for the same message. Within one map the first match wins.
  for (const AFX_MSGMAP *map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY *e = map->lpEntries; e->nMessage; ++e) {
      if (e->nMessage != message) continue;
      // Only WM_COMMAND is told apart by code and id. For other messages both arguments are
      // ignored, and WindowProc passes zeros.
      if (message == WM_COMMAND && (e->nCode != code || e->nID != id)) continue;
      return e;
    }
    if (!map->pfnGetBaseMap) break;
  }
  return nullptr;
}

CWnd::~CWnd() {
  // DestroyWindow sets the handle to null, so this concerns an object that dies while still tied
  // to its window. Without the removal AfxWndProc would call into a dead object.
  if (m_hWnd) {
    std::lock_guard<std::mutex> guard(objects_lock());
    objects().erase(m_hWnd);
  }
}

CWnd *CWnd::FromHandlePermanent(HWND hwnd) {
  std::lock_guard<std::mutex> guard(objects_lock());
  auto found = objects().find(hwnd);
  return found == objects().end() ? nullptr : found->second;
}

// The object enters the map only after CreateWindowExA returns. Messages sent during creation,
// such as WM_CREATE, therefore find no object and get the system's default handling, not the
// message map.
BOOL CWnd::CreateFrameworkWindow(LPCSTR caption, DWORD style, DWORD ex_style, HWND parent) {
  HWND hwnd =
      CreateWindowExA(ex_style, framework_class(), caption, style, 0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
  if (!hwnd) return FALSE;
  m_hWnd = hwnd;
  text_ = caption ? caption : "";
  std::lock_guard<std::mutex> guard(objects_lock());
  objects()[hwnd] = this;
  return TRUE;
}

void CWnd::AddControl(int id, std::unique_ptr<CWnd> control) {
  control->ctrl_id_ = id;
  // The parent owns the control. Adding another under the same id destroys the earlier one, so
  // pointers from GetDlgItem to it end there.
  controls_[id] = std::move(control);
}

CWnd *CWnd::GetDlgItem(int id) const {
  auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second.get();
}

BOOL CWnd::SetWindowText(LPCSTR text) {
  text_ = text ? text : "";
  // Without a window, as for a dialog's controls, the stored text is all there is. With one, the
  // window's text is set too, and GetWindowTextString reads it back from there.
  if (m_hWnd) return ::SetWindowTextA(m_hWnd, text_.c_str());
  return TRUE;
}

int CWnd::GetWindowText(LPSTR text, int capacity) const {
  if (!text || capacity <= 0) return 0;
  std::string value = GetWindowTextString();
  // One byte is reserved for the terminator: "hello" with a capacity of 4 copies 3 characters and
  // returns 3.
  int n = static_cast<int>(value.size()) < capacity - 1 ? static_cast<int>(value.size()) : capacity - 1;
  memcpy(text, value.data(), static_cast<size_t>(n));
  text[n] = '\0';
  return n;
}

std::string CWnd::GetWindowTextString() const {
  if (!m_hWnd) return text_;
  // Text read from a real window is limited to 1023 characters by this buffer.
  char buffer[1024] = {};
  ::GetWindowTextA(m_hWnd, buffer, sizeof buffer);
  return buffer;
}

void CWnd::SetFont(CFont *font, BOOL) { font_ = font; }

BOOL CWnd::SetWindowPos(const CWnd *, int x, int y, int cx, int cy, UINT flags) {
  return ::SetWindowPos(m_hWnd, nullptr, x, y, cx, cy, flags);
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
  LONG style = ::GetWindowLongA(m_hWnd, GWL_EXSTYLE);
  // Bits are removed before others are added, so a bit named in both ends up set: style 0x1 with
  // remove 0x1 and add 0x101 gives 0x101.
  LONG changed = static_cast<LONG>((static_cast<DWORD>(style) & ~remove) | add);
  if (changed == style) return FALSE;
  ::SetWindowLongA(m_hWnd, GWL_EXSTYLE, changed);
  // The zero position and size are ignored because of the added flags, so only the caller's flags
  // take effect.
  if (flags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER);
  return TRUE;
}

CMenu *CWnd::GetSystemMenu(BOOL revert) {
  if (revert) {
    // Reverting destroys the menu object, so pointers from earlier calls are no longer valid. The
    // next call without revert starts an empty menu.
    system_menu_.reset();
    return nullptr;
  }
  if (!system_menu_) system_menu_ = std::make_unique<CMenu>();
  return system_menu_.get();
}

HICON CWnd::SetIcon(HICON icon, BOOL big) {
  HICON &slot = big ? big_icon_ : small_icon_;
  HICON old = slot;
  slot = icon;
  return old;
}

BOOL CWnd::UpdateData(BOOL save_and_validate) {
  CDataExchange dx(this, save_and_validate);
  DoDataExchange(&dx);
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  HWND hwnd = m_hWnd;
  // The window is destroyed while the object is still in the map, so the WM_DESTROY sent during
  // this call reaches the object's message map. The lock is taken only afterwards, because
  // AfxWndProc needs it for its own lookup.
  BOOL done = ::DestroyWindow(hwnd);
  {
    std::lock_guard<std::mutex> guard(objects_lock());
    objects().erase(hwnd);
  }
  m_hWnd = nullptr;
  return done;
}

void CWnd::GetClientRect(RECT *rect) const {
  if (rect) *rect = RECT{0, 0, 0, 0};
}

int CWnd::GetSystemMetricsValue(int index) const { return index == SM_CXICON || index == SM_CYICON ? 32 : 0; }

// Replays the message now being handled through the virtual DefWindowProc. In a dialog with
// ON_WM_CLOSE, WM_CLOSE goes to OnClose, then here, then to CDialog::DefWindowProc, which posts
// IDCANCEL. Outside a message there is nothing to replay and the result is 0.
LRESULT CWnd::Default() {
  if (!current_message_) return 0;
  return DefWindowProc(current_message_->message, current_message_->wParam, current_message_->lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  MSG here{m_hWnd, message, wparam, lparam, 0, {0, 0}};
  // A handler may send another message to the same window and re-enter this function. The outer
  // message is kept and put back at the end, so Default still sees the right one and never a
  // pointer to a finished call's local.
  const MSG *outer = current_message_;
  current_message_ = &here;
  LRESULT result = 0;
  if (message == WM_COMMAND) {
    // Commands take the virtual OnCommand, which lets CDialog add its OK and Cancel handling after
    // the map.
    result = OnCommand(wparam, lparam) ? 0 : DefWindowProc(message, wparam, lparam);
  } else if (const AFX_MSGMAP_ENTRY *entry = FindMessageEntry(message, 0, 0)) {
    result = entry->thunk(this, wparam, lparam);
  } else {
    result = DefWindowProc(message, wparam, lparam);
  }
  current_message_ = outer;
  return result;
}

BOOL CWnd::OnCommand(WPARAM wparam, LPARAM) {
  // The high word is the notification code and the low word the id: wparam 0x00000001 is
  // BN_CLICKED from IDOK.
  const AFX_MSGMAP_ENTRY *entry = FindMessageEntry(WM_COMMAND, HIWORD(wparam), LOWORD(wparam));
  if (!entry) return FALSE;
  entry->thunk(this, 0, 0);
  return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  return ::DefWindowProcA(m_hWnd, message, wparam, lparam);
}

void CWnd::OnClose() { Default(); }
void CWnd::OnDestroy() {}
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }

LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  CWnd *window = CWnd::FromHandlePermanent(hwnd);
  // Reached for messages that arrive before the object is tied to the handle or after the tie is
  // removed.
  if (!window) return ::DefWindowProcA(hwnd, message, wparam, lparam);
  return window->WindowProc(message, wparam, lparam);
}

// ---- controls ----

void DDX_Text(CDataExchange *dx, int id, char *text, int capacity) {
  if (!dx || !dx->m_pDlgWnd || !text || capacity <= 0) return;
  CWnd *control = dx->m_pDlgWnd->GetDlgItem(id);
  // An id without a control is skipped, leaving the buffer untouched.
  if (!control) return;
  if (dx->m_bSaveAndValidate)
    control->GetWindowText(text, capacity);
  else
    control->SetWindowText(text);
}

int CListBox::AddString(LPCSTR text) {
  lines_.emplace_back(text ? text : "");
  return static_cast<int>(lines_.size()) - 1;
}

int CListBox::DeleteString(UINT index) {
  // The index is unsigned, so a negative argument becomes a very large number and is refused here
  // as well.
  if (index >= lines_.size()) return LB_ERR;
  lines_.erase(lines_.begin() + index);
  if (selection_ >= static_cast<int>(lines_.size())) selection_ = LB_ERR;
  return static_cast<int>(lines_.size());
}

int CListBox::SetCurSel(int index) {
  // Any index out of range, -1 included, clears the selection and returns LB_ERR.
  if (index < 0 || index >= static_cast<int>(lines_.size())) {
    selection_ = LB_ERR;
    return LB_ERR;
  }
  selection_ = index;
  return index;
}

int CListBox::GetText(int index, std::string &text) const {
  // On failure the caller's string is left alone. An empty line returns 0, which is distinct from
  // LB_ERR.
  if (index < 0 || index >= static_cast<int>(lines_.size())) return LB_ERR;
  text = lines_[static_cast<size_t>(index)];
  return static_cast<int>(text.size());
}

void CListBox::ResetContent() {
  lines_.clear();
  selection_ = LB_ERR;
}

int CComboBox::AddString(LPCSTR text) {
  lines_.emplace_back(text ? text : "");
  return static_cast<int>(lines_.size()) - 1;
}

int CComboBox::SetCurSel(int index) {
  // As in the list box, an index out of range drops the current selection instead of keeping it.
  if (index < 0 || index >= static_cast<int>(lines_.size())) {
    selection_ = CB_ERR;
    return CB_ERR;
  }
  selection_ = index;
  return index;
}

void CComboBox::ResetContent() {
  lines_.clear();
  selection_ = CB_ERR;
}

int CProgressCtrl::SetPos(int position) {
  int old = position_;
  // The position is held within the range: with 0 to 100, a request for 150 stores 100. The return
  // value is the position before the call.
  position_ = position < lower_ ? lower_ : position > upper_ ? upper_ : position;
  return old;
}

// ---- GDI objects and menus ----

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  // No system object stands behind the handle, so clearing it is all there is to release.
  m_hObject = nullptr;
  return TRUE;
}

BOOL CFont::CreateFont(int h, int, int, int, int w, BYTE, BYTE, BYTE, BYTE, BYTE, BYTE, BYTE, BYTE pitch, LPCSTR name) {
  // A font that already has a handle must go through DeleteObject before it can be created again.
  if (m_hObject) return FALSE;
  face = name ? name : "";
  height = h;
  weight = w;
  pitch_and_family = pitch;
  // The object's own address serves as a non-null handle that marks the font as created.
  m_hObject = reinterpret_cast<HGDIOBJ>(this);
  return TRUE;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCSTR text) {
  // A null text, as the default for separators, is stored as an empty string.
  items.push_back({flags, id, text ? text : ""});
  return TRUE;
}
