// The application object and the framework's start: the program defines one CWinApp object; the
// framework runs its InitInstance and returns ExitInstance's code as the process's exit code.
#include <afxwin.h>

#include <mutex>

namespace {

// A static inside a function is set up on first use, so a global CWinApp in another source file
// can register itself here whatever the order of static construction.
CWinApp *&current_app() {
  static CWinApp *app = nullptr;
  return app;
}

// One lock covers all three maps. Strings are copied in, while dialogs are kept as the caller's
// pointers.
struct resources_s {
  std::mutex lock;
  std::map<UINT, const AFX_DLGTEMPLATE *> dialogs;
  std::map<UINT, std::string> strings;
  std::map<UINT, bool> icons;
};
resources_s &resources() {
  static resources_s all;
  return all;
}

}  // namespace

CWinApp::CWinApp() { current_app() = this; }
CWinApp::~CWinApp() {
  // An object that has already been replaced by a later one must not clear the later one's
  // registration.
  if (current_app() == this) current_app() = nullptr;
}

// DoModal copies each retrieved message into m_msgCur, so after a quit message this is the code
// given to PostQuitMessage. It is 0 if no message was ever copied.
int CWinApp::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

HICON CWinApp::LoadIcon(UINT id) const {
  std::lock_guard<std::mutex> guard(resources().lock);
  if (!resources().icons.count(id)) return nullptr;
  // The handle is only a non-null number built from the id, with no image behind it: id 0x80 gives
  // 0x1C000080.
  return reinterpret_cast<HICON>(static_cast<uintptr_t>(0x1C000000u | id));
}

CWinApp *AfxGetApp() { return current_app(); }

int AfxWinMain() {
  CWinApp *app = AfxGetApp();
  if (!app) return -1;
  if (!app->InitInstance()) return app->ExitInstance();
  return app->ExitInstance();
}

void AfxRegisterDialogResource(const AFX_DLGTEMPLATE *dialog) {
  if (!dialog) return;
  std::lock_guard<std::mutex> guard(resources().lock);
  // Only the pointer is stored, so the template must outlive its use. A second registration of an
  // id replaces the first.
  resources().dialogs[dialog->id] = dialog;
}

void AfxRegisterStringResource(UINT id, const char *text) {
  std::lock_guard<std::mutex> guard(resources().lock);
  resources().strings[id] = text ? text : "";
}

void AfxRegisterIconResource(UINT id) {
  std::lock_guard<std::mutex> guard(resources().lock);
  resources().icons[id] = true;
}

const AFX_DLGTEMPLATE *AfxFindDialogResource(UINT id) {
  std::lock_guard<std::mutex> guard(resources().lock);
  auto found = resources().dialogs.find(id);
  return found == resources().dialogs.end() ? nullptr : found->second;
}

BOOL CString::LoadString(UINT id) {
  std::lock_guard<std::mutex> guard(resources().lock);
  auto found = resources().strings.find(id);
  // An unknown id leaves the present text as it was.
  if (found == resources().strings.end()) return FALSE;
  text_ = found->second;
  return TRUE;
}
