// Modal dialogs: the window and its controls from the registered template, the start-up, the
// modal loop and its end.
#include <afxwin.h>

namespace {

// The kind is compared exactly, including case, and a null or unknown kind becomes a CStatic. The
// control has no window, so its text is held in the object alone.
std::unique_ptr<CWnd> make_control(const AFX_DLGCONTROL &c) {
  std::string kind = c.kind ? c.kind : "";
  std::unique_ptr<CWnd> control;
  if (kind == "LISTBOX")
    control = std::make_unique<CListBox>();
  else if (kind == "COMBOBOX")
    control = std::make_unique<CComboBox>();
  else if (kind == "msctls_progress32")
    control = std::make_unique<CProgressCtrl>();
  else if (kind == "EDIT")
    control = std::make_unique<CEdit>();
  else if (kind == "BUTTON")
    control = std::make_unique<CButton>();
  else
    control = std::make_unique<CStatic>();
  control->SetWindowText(c.text);
  return control;
}

}  // namespace

BOOL CDialog::CreateFromTemplate() {
  const AFX_DLGTEMPLATE *dialog = AfxFindDialogResource(template_id_);
  // The template is looked up before the window is created, so an unknown id leaves nothing to
  // undo.
  if (!dialog) return FALSE;
  if (!CreateFrameworkWindow(dialog->caption, WS_POPUP, 0, parent_ ? parent_->m_hWnd : nullptr)) return FALSE;
  for (int i = 0; i < dialog->count; ++i) AddControl(dialog->controls[i].id, make_control(dialog->controls[i]));
  // Reset here, before the callers run OnInitDialog, so that an EndDialog made during OnInitDialog
  // still counts and the same object can be run again.
  end_modal_ = false;
  modal_result_ = 0;
  return TRUE;
}

BOOL CDialog::CreateModeless() {
  if (!CreateFromTemplate()) return FALSE;
  OnInitDialog();
  return TRUE;
}

BOOL CDialog::OnInitDialog() {
  // FALSE moves data from the dialog's members to the controls, which therefore must exist by now.
  UpdateData(FALSE);
  return TRUE;
}

// Only records the end. The window stays until DoModal tests the flag, leaves its loop and
// destroys it.
void CDialog::EndDialog(int result) {
  end_modal_ = true;
  modal_result_ = result;
}

INT_PTR CDialog::DoModal() {
  if (!CreateFromTemplate()) return -1;
  OnInitDialog();
  INT_PTR result = -1;
  CWinApp *app = AfxGetApp();
  MSG msg{};
  while (!end_modal_) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    // Copied before the quit test, because ExitInstance takes the exit code from the quit message
    // itself.
    if (app) app->m_msgCur = msg;
    // GetMessageA returns 0 for a quit message and -1 for an error, and both end the loop.
    if (got <= 0) {
      // A quit message ends the loop; the application's code is its parameter.
      end_modal_ = true;
      modal_result_ = -1;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // Taken before DestroyWindow, whose messages can still reach handlers of this object.
  result = modal_result_;
  DestroyWindow();
  return result;
}

BOOL CDialog::OnCommand(WPARAM wparam, LPARAM lparam) {
  // The message map comes first, so a map entry for IDOK or IDCANCEL takes the place of OnOK or
  // OnCancel.
  if (CWnd::OnCommand(wparam, lparam)) return TRUE;
  if (HIWORD(wparam) != BN_CLICKED) return FALSE;
  switch (LOWORD(wparam)) {
    case IDOK: OnOK(); return TRUE;
    case IDCANCEL: OnCancel(); return TRUE;
    default: return FALSE;
  }
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // A dialog closes through its Exit command.
  if (message == WM_CLOSE) {
    // Posting a command sends the close through OnCommand, and so through a mapped handler or
    // OnCancel. Returning 0 without the default handling keeps the window alive until DoModal
    // destroys it.
    PostMessage(WM_COMMAND, IDCANCEL, 0);
    return 0;
  }
  return CWnd::DefWindowProc(message, wparam, lparam);
}

CFileDialog::CFileDialog(BOOL, LPCSTR, LPCSTR, DWORD, LPCSTR, CWnd *parent) : CDialog(0, parent) {}
