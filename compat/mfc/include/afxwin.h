/* The dialog framework, headless: an application object, windows with message maps, modal dialogs
   with their loop, and the common controls as data holders. Nothing is ever drawn; a dialog's
   window is a real window of compat's window table (other processes find it by its title), its
   controls are objects that a test reads through GetDlgItem.

   Resources (dialog templates, strings, icons) are registered by the program at start-up with the
   Afx*Resource calls below, in place of a compiled resource script. */
#pragma once

#include <windows.h>
#include <dbt.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#ifndef WM_QUERYDRAGICON
#define WM_QUERYDRAGICON 0x0037
#endif
#ifndef WM_SETFONT
#define WM_SETFONT 0x0030
#endif
#ifndef BN_CLICKED
#define BN_CLICKED 0
#endif
#ifndef SM_CXICON
#define SM_CXICON 11
#define SM_CYICON 12
#endif
#ifndef MF_STRING
#define MF_STRING 0x0000u
#define MF_SEPARATOR 0x0800u
#endif
#ifndef IDM_ABOUTBOX
#define IDM_ABOUTBOX 0x0010
#endif
#ifndef FW_NORMAL
#define FW_NORMAL 400
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define FF_SWISS (2 << 4)
#endif
#ifndef OFN_HIDEREADONLY
#define OFN_HIDEREADONLY 0x00000004
#define OFN_EXPLORER 0x00080000
#endif
#ifndef LB_ERR
#define LB_ERR (-1)
#define CB_ERR (-1)
#endif

#define afx_msg
#define AFXAPI
#define PASCAL

class CCmdTarget;
class CWnd;
class CDataExchange;

/* ---- message maps ---- */
/* Each entry calls its handler through a thunk made for the handler's own signature. */
typedef LRESULT (*AFX_THUNK)(CCmdTarget *target, WPARAM wparam, LPARAM lparam);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage; /* 0 ends the map */
  UINT nCode;    /* notification code of WM_COMMAND */
  UINT nID;      /* control or command id of WM_COMMAND */
  AFX_THUNK thunk;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP *(*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY *lpEntries;
};

namespace afx_detail {
template <typename T>
struct member_class;
template <typename C, typename R, typename... A>
struct member_class<R (C::*)(A...)> {
  using type = C;
};
template <auto F>
using class_of = typename member_class<decltype(F)>::type;

template <auto F>
LRESULT call_v_v(CCmdTarget *t, WPARAM, LPARAM) {
  (static_cast<class_of<F> *>(t)->*F)();
  return 0;
}
template <auto F>
LRESULT call_l_w_l(CCmdTarget *t, WPARAM w, LPARAM l) {
  return (static_cast<class_of<F> *>(t)->*F)(w, l);
}
template <auto F>
LRESULT call_b_u_dw(CCmdTarget *t, WPARAM w, LPARAM l) {
  return (static_cast<class_of<F> *>(t)->*F)(static_cast<UINT>(w), static_cast<DWORD_PTR>(l));
}
template <auto F>
LRESULT call_v_u_l(CCmdTarget *t, WPARAM w, LPARAM l) {
  (static_cast<class_of<F> *>(t)->*F)(static_cast<UINT>(w), l);
  return 0;
}
template <auto F>
LRESULT call_h_v(CCmdTarget *t, WPARAM, LPARAM) {
  return reinterpret_cast<LRESULT>((static_cast<class_of<F> *>(t)->*F)());
}
}  // namespace afx_detail

#define DECLARE_MESSAGE_MAP()                   \
 protected:                                     \
  static const AFX_MSGMAP *GetThisMessageMap(); \
  const AFX_MSGMAP *GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AFX_MSGMAP *theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP *theClass::GetThisMessageMap() {                                 \
    using ThisClass [[maybe_unused]] = theClass;                                    \
    typedef baseClass TheBaseClass;                                                 \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                       \
  { 0, 0, 0, nullptr }                                                                          \
  }                                                                                             \
  ;                                                                                             \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                           \
  }

#define ON_MESSAGE(message, memberFxn) {message, 0, 0, &afx_detail::call_l_w_l<&ThisClass::memberFxn>},
#define ON_COMMAND(id, memberFxn) {WM_COMMAND, 0, (UINT)(id), &afx_detail::call_v_v<&ThisClass::memberFxn>},
#define ON_BN_CLICKED(id, memberFxn) {WM_COMMAND, BN_CLICKED, (UINT)(id), &afx_detail::call_v_v<&ThisClass::memberFxn>},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, &afx_detail::call_v_v<&ThisClass::OnClose>},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, &afx_detail::call_v_v<&ThisClass::OnDestroy>},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, &afx_detail::call_v_v<&ThisClass::OnPaint>},
#define ON_WM_SYSCOMMAND() {WM_SYSCOMMAND, 0, 0, &afx_detail::call_v_u_l<&ThisClass::OnSysCommand>},
#define ON_WM_QUERYDRAGICON() {WM_QUERYDRAGICON, 0, 0, &afx_detail::call_h_v<&ThisClass::OnQueryDragIcon>},
#define ON_WM_DEVICECHANGE() {WM_DEVICECHANGE, 0, 0, &afx_detail::call_b_u_dw<&ThisClass::OnDeviceChange>},

class CCmdTarget {
 public:
  CCmdTarget() = default;
  virtual ~CCmdTarget() = default;
  CCmdTarget(const CCmdTarget &) = delete;
  CCmdTarget &operator=(const CCmdTarget &) = delete;

 protected:
  static const AFX_MSGMAP *GetThisMessageMap();
  virtual const AFX_MSGMAP *GetMessageMap() const;
  /* The first entry for message (and for WM_COMMAND its code and id) along the map chain. */
  const AFX_MSGMAP_ENTRY *FindMessageEntry(UINT message, UINT code, UINT id) const;
};

/* ---- resources ---- */
struct AFX_DLGCONTROL {
  int id;           /* -1 for a static without id */
  const char *kind; /* "BUTTON", "STATIC", "EDIT", "LISTBOX", "COMBOBOX", "msctls_progress32" */
  const char *text;
};
struct AFX_DLGTEMPLATE {
  UINT id;
  const char *caption;
  int width, height; /* dialog units */
  const AFX_DLGCONTROL *controls;
  int count;
};
void AfxRegisterDialogResource(const AFX_DLGTEMPLATE *dialog);
void AfxRegisterStringResource(UINT id, const char *text);
void AfxRegisterIconResource(UINT id);
const AFX_DLGTEMPLATE *AfxFindDialogResource(UINT id);

/* ---- GDI objects ---- */
class CGdiObject {
 public:
  virtual ~CGdiObject() = default;
  HGDIOBJ m_hObject = nullptr;
  BOOL DeleteObject();
  operator HGDIOBJ() const { return m_hObject; }
};

class CFont : public CGdiObject {
 public:
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                  BYTE strike_out, BYTE char_set, BYTE out_precision, BYTE clip_precision, BYTE quality,
                  BYTE pitch_and_family, LPCSTR face_name);
  std::string face;
  int height = 0;
  int weight = 0;
  BYTE pitch_and_family = 0;
};

class CMenu {
 public:
  struct item_s {
    UINT flags;
    UINT_PTR id;
    std::string text;
  };
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr);
  std::vector<item_s> items;
};

/* ---- strings ---- */
/* Just what the dialogs use: a text that loads string resources. */
class CString {
 public:
  CString() = default;
  CString(const char *text) : text_(text ? text : "") {}
  BOOL LoadString(UINT id);
  BOOL IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }
  int GetLength() const { return static_cast<int>(text_.size()); }
  operator const char *() const { return text_.c_str(); }
  CString &operator=(const char *text) {
    text_ = text ? text : "";
    return *this;
  }

 private:
  std::string text_;
};

/* ---- windows ---- */
class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  ~CWnd() override;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  /* Controls of a dialog: the object for id, or NULL. */
  CWnd *GetDlgItem(int id) const;
  int GetDlgCtrlID() const { return ctrl_id_; }
  BOOL SetWindowText(LPCSTR text);
  int GetWindowText(LPSTR text, int capacity) const;
  std::string GetWindowTextString() const;
  void SetFont(CFont *font, BOOL redraw = TRUE);
  CFont *GetFont() const { return font_; }
  LONG_PTR SetWindowLong(int index, LONG value) { return ::SetWindowLongA(m_hWnd, index, value); }
  BOOL SetWindowPos(const CWnd *after, int x, int y, int cx, int cy, UINT flags);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    return ::SendMessageA(m_hWnd, message, wparam, lparam);
  }
  BOOL PostMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    return ::PostMessageA(m_hWnd, message, wparam, lparam);
  }
  CMenu *GetSystemMenu(BOOL revert);
  HICON SetIcon(HICON icon, BOOL big);
  HICON GetIcon(BOOL big) const { return big ? big_icon_ : small_icon_; }
  BOOL UpdateData(BOOL save_and_validate = TRUE);
  BOOL DestroyWindow();
  void GetClientRect(RECT *rect) const;
  int GetSystemMetricsValue(int index) const;

  /* The window procedure's work: the message map first, then the default handling. */
  virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  virtual BOOL OnCommand(WPARAM wparam, LPARAM lparam);
  virtual void DoDataExchange(CDataExchange *) {}

  /* The object of a window created through the framework, or NULL. */
  static CWnd *FromHandlePermanent(HWND hwnd);

 protected:
  afx_msg void OnClose();
  afx_msg void OnDestroy();
  afx_msg void OnPaint() {}
  afx_msg void OnSysCommand(UINT id, LPARAM lparam);
  afx_msg BOOL OnDeviceChange(UINT, DWORD_PTR) { return FALSE; }
  LRESULT Default();

  /* Creates the window of this object and ties the two together. */
  BOOL CreateFrameworkWindow(LPCSTR caption, DWORD style, DWORD ex_style, HWND parent);
  void AddControl(int id, std::unique_ptr<CWnd> control);

  int ctrl_id_ = 0;
  std::string text_;
  CFont *font_ = nullptr;
  HICON big_icon_ = nullptr, small_icon_ = nullptr;
  std::map<int, std::unique_ptr<CWnd>> controls_;
  std::unique_ptr<CMenu> system_menu_;
  const MSG *current_message_ = nullptr;

  friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
  friend class CDialog;
};
LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

class CDataExchange {
 public:
  CDataExchange(CWnd *dialog, BOOL save) : m_pDlgWnd(dialog), m_bSaveAndValidate(save) {}
  CWnd *m_pDlgWnd;
  BOOL m_bSaveAndValidate;
};
/* Exchanges a text buffer (capacity bytes) with the control's text. */
void DDX_Text(CDataExchange *dx, int id, char *text, int capacity);

class CButton : public CWnd {};
class CStatic : public CWnd {};
class CEdit : public CWnd {};

class CListBox : public CWnd {
 public:
  int AddString(LPCSTR text);
  int DeleteString(UINT index);
  int GetCount() const { return static_cast<int>(lines_.size()); }
  int SetCurSel(int index);
  int GetCurSel() const { return selection_; }
  int GetText(int index, std::string &text) const;
  void ResetContent();
  const std::vector<std::string> &Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  int selection_ = LB_ERR;
};

class CComboBox : public CWnd {
 public:
  int AddString(LPCSTR text);
  int GetCount() const { return static_cast<int>(lines_.size()); }
  int SetCurSel(int index);
  int GetCurSel() const { return selection_; }
  void ResetContent();
  const std::vector<std::string> &Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  int selection_ = CB_ERR;
};

class CProgressCtrl : public CWnd {
 public:
  void SetRange(short lower, short upper) { lower_ = lower, upper_ = upper; }
  void GetRange(int &lower, int &upper) const { lower = lower_, upper = upper_; }
  int SetPos(int position);
  int GetPos() const { return position_; }

 private:
  int lower_ = 0, upper_ = 100, position_ = 0;
};

/* ---- dialogs ---- */
class CDialog : public CWnd {
 public:
  explicit CDialog(UINT template_id, CWnd *parent = nullptr) : template_id_(template_id), parent_(parent) {}
  /* Creates the window and its controls, runs OnInitDialog and the modal loop until EndDialog or
     a quit message; destroys the window and returns the end code (-1 after a quit message). */
  virtual INT_PTR DoModal();
  /* Creates the window and its controls and runs OnInitDialog, without a loop (for tests). */
  BOOL CreateModeless();
  virtual BOOL OnInitDialog();
  void EndDialog(int result);
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 protected:
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  BOOL CreateFromTemplate();

  UINT template_id_;
  CWnd *parent_;
  bool end_modal_ = false;
  int modal_result_ = 0;
};

class CDialogEx : public CDialog {
 public:
  using CDialog::CDialog;
};

class CFileDialog : public CDialog {
 public:
  CFileDialog(BOOL open, LPCSTR default_ext = nullptr, LPCSTR file_name = nullptr, DWORD flags = 0,
              LPCSTR filter = nullptr, CWnd *parent = nullptr);
  /* Nobody sits at the screen: the dialog is cancelled. */
  INT_PTR DoModal() override { return IDCANCEL; }
  CString GetPathName() const { return CString(""); }
};

/* ---- paint ---- */
class CPaintDC {
 public:
  explicit CPaintDC(CWnd *) {}
  HDC GetSafeHdc() const { return nullptr; }
  void DrawIcon(int, int, HICON) {}
};

/* ---- the application ---- */
class CWinApp : public CCmdTarget {
 public:
  CWinApp();
  ~CWinApp() override;
  virtual BOOL InitInstance() { return FALSE; }
  /* The exit code: the first parameter of the last message retrieved by the framework's loops. */
  virtual int ExitInstance();
  void SetRegistryKey(LPCSTR key) { registry_key_ = key ? key : ""; }
  HICON LoadIcon(UINT id) const;

  CWnd *m_pMainWnd = nullptr;
  MSG m_msgCur{};
  std::string registry_key_;
};
CWinApp *AfxGetApp();
/* The framework's start: InitInstance, and ExitInstance when it returns FALSE. */
int AfxWinMain();

/* Common-control start-up and the visual manager the wizard code sets; nothing to do headless. */
class CShellManager {};
class CMFCVisualManagerWindows {};
class CMFCVisualManager {
 public:
  static void SetDefaultManager(void *) {}
};
#define RUNTIME_CLASS(c) nullptr
