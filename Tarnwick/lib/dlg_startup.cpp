/* The dialog's start-up: hiding the window, the modules, the device notices, the title, the
   engine, and the cosmetics of the hidden dialog. */
#include "tarnwick_dlg.h"

#include <cfgjson_if.h>
#include <module_common.h>
#include <ruvel_ioctl.h>
#include <usblink_if.h>

#include <compat/object_handles.h>

#include <stdio.h>
#include <string.h>

/* Handle kind of a module table copied into a burn block ("MODT"). */
#define TOOL_KIND_MODULE 0x4D4F4454u

// Sets up the dialog and the modules it works with. OnInitDialog runs the sequence: it hides the
// window, loads the modules, fills the lists, asks for device notices, reads the settings, then
// takes the package path from the command line and binds the engine. The first error is kept to
// the end and becomes a quit request. The other methods serve the title, the font, the about box
// and a small sorted set of integers. This table pairs module GUIDs with DLL names for
// init_interfacecenter.
const interface_row tool_module_table[TOOL_MODULE_COUNT] = {
    {"D9515872-4D80-4bfa-A79B-DE2E88E3F4C2", "cfgini.dll"},  {"7C220AEF-D77D-459a-BB81-BD683BE3EB06", "inirec.dll"},
    {"734F2465-43F7-46ac-80EB-CD9E7038E15C", "strpool.dll"}, {"3371A6F5-DA4C-4a2b-9975-F6A0EA076897", "pkgread.dll"},
    {"812746A5-A5DB-49da-AF3B-4E50BDD82662", "usbxfer.dll"}, {"14C80B38-8BE6-4197-9050-355B405C44E3", "crcsum.dll"},
    {"B001FA75-46B0-4c41-ABE2-45128D5996E3", "engload.dll"}, {"6F145658-D2E7-4269-8F8B-37AB8B8799D6", "pefload.dll"},
    {"D0CD4590-9D5D-40e0-BA2C-C7D040F30201", "imbrgen.dll"}, {"410558F9-4095-47ef-82BF-3D4F945A8FC9", "subcodec.dll"},
    {"8FECCC50-00CA-4ccb-B6D8-C59D68CFE948", "mbrgen.dll"},  {"27F9EA78-2E74-4cad-806F-92FDB8E1798D", "parmini.dll"},
    {"368D6D2F-5EF4-4fb3-BEEC-2BE0D840BAF5", "scsicmd.dll"},
};

// Written by Param_Init and read again by the about box; it is an empty string until Param_Init
// has got through the configuration.
char g_title[TOOL_TEXT_LEN];

// IDOK and IDCANCEL are mapped to the dialog's own handlers, so the engine is unloaded and its
// file deleted before EndDialog is called.
BEGIN_MESSAGE_MAP(CTarnwickDlg, CDialogEx)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_DEVICECHANGE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_MESSAGE(BURN_STATUS_MESSAGE, OnDorvatMessage)
ON_MESSAGE(TOOL_POM_WAIT_MESSAGE, OnPomWait)
ON_MESSAGE(TOOL_STAGE_END_MESSAGE, OnStageEnd)
ON_BN_CLICKED(IDC_BUTTON_PKG, OnBnClickedPkgOpen)
ON_BN_CLICKED(IDC_BUTTON_UPDATE, OnBnClickedButtonUpdate)
ON_BN_CLICKED(IDOK, OnBnClickedOk)
ON_BN_CLICKED(IDCANCEL, OnBnClickedCancel)
END_MESSAGE_MAP()

CTarnwickDlg::CTarnwickDlg(CWnd *parent)
    : CDialogEx(IDD_TARNWICK_DIALOG, parent),
      m_language(0),
      m_pkg_loaded(0),
      m_usb_if(NULL),
      m_engine(NULL),
      m_scsi(NULL),
      m_scsi_dev(NULL),
      m_hDevNotify(NULL),
      m_ThreadCnt(0),
      m_hHost(NULL),
      m_disk_count(0),
      m_hIcon(NULL),
      m_pom_wait_ms(TOOL_POM_WAIT_MS),
      m_pom_started(0),
      m_pom_wait_generation(0),
      m_quit_posted(0),
      m_set_count(0) {
    tarnwick_register_resources();
    // Zeroed memory is the "nothing here" state that other methods test: a NULL plug means no
    // module to unload, an empty m_dorvat_path no file to delete, a zero in m_center_ops no handle
    // to release.
    memset(m_pkg_text, 0, sizeof m_pkg_text);
    memset(m_pkg_path, 0, sizeof m_pkg_path);
    memset(m_dorvat_path, 0, sizeof m_dorvat_path);
    memset(&m_usb_entry, 0, sizeof m_usb_entry);
    memset(&m_engine_entry, 0, sizeof m_engine_entry);
    memset(&m_scsi_entry, 0, sizeof m_scsi_entry);
    memset(&m_center, 0, sizeof m_center);
    memset(m_center_ops, 0, sizeof m_center_ops);
    memset(&m_filter, 0, sizeof m_filter);
    memset(m_dev_path, 0, sizeof m_dev_path);
    memset(m_disks, 0, sizeof m_disks);
    memset(m_cameras, 0, sizeof m_cameras);
    memset(m_set, 0, sizeof m_set);
    if (CWinApp *app = AfxGetApp()) m_hIcon = app->LoadIcon(IDR_MAINFRAME);
}

// Gives back the handles Interface_Init registered. They belong to the dialog object, not to its
// window, so they stay registered through OnDestroy. Slots that never got a handle are 0 and are
// skipped.
CTarnwickDlg::~CTarnwickDlg() {
    for (int i = 0; i < INTERFACE_CENTER_CAPACITY; i++)
        if (m_center_ops[i] != 0) compat_handle_release(m_center_ops[i], TOOL_KIND_MODULE);
}

// Ties m_pkg_text to the edit box: UpdateData(FALSE) shows the field, UpdateData(TRUE) would read
// the box back into it. The display text is kept apart from m_pkg_path, which is the path the code
// really opens.
void CTarnwickDlg::DoDataExchange(CDataExchange *dx) {
    CDialogEx::DoDataExchange(dx);
    DDX_Text(dx, IDC_EDIT_PKG, m_pkg_text, (int)sizeof m_pkg_text);
}

// An error in a step does not stop the steps after it. "failed" keeps the first non-zero code, and
// the quit is requested once, near the end.
BOOL CTarnwickDlg::OnInitDialog() {
    CString about;
    int ret;
    int failed = 0;

    CDialogEx::OnInitDialog();
    // GetSystemMenu(FALSE) returns the window's own copy of the menu, which may be changed. The
    // item added here comes back through OnSysCommand.
    CMenu *menu = GetSystemMenu(FALSE);
    if (menu != NULL && about.LoadString(IDS_ABOUTBOX) && !about.IsEmpty()) {
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    /* Hidden for good, without a task-bar button. */
    SetWindowLong(GWL_STYLE, 0);
    SetWindowLong(GWL_EXSTYLE, 0x08CF0024);
    SetWindowPos(NULL, 0, 0, 0, 0, SWP_HIDEWINDOW);
    // The non-zero last argument makes ModifyStyleEx call SetWindowPos, and SWP_FRAMECHANGED makes
    // Windows apply the changed styles, which it otherwise keeps cached.
    ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);

    LogPrint("\n\n");
    m_usb_if = NULL;
    m_engine = NULL;
    m_scsi = NULL;
    m_disk_count = 0;
    m_ThreadCnt = 0;
    // Must be set before ShowQuickStart, which picks the language of its text by this field.
    m_language = IsChineseACP();
    memset(m_pkg_text, 0, sizeof m_pkg_text);
    memset(m_pkg_path, 0, sizeof m_pkg_path);
    memset(m_dorvat_path, 0, sizeof m_dorvat_path);

    Interface_Init();
    RefreshDiskList();
    ShowQuickStart();
    InitProgress();
    init_font();

    LogPrint("==0===================================================%d\n", __LINE__);
    osal_mem_init();
    LogPrint("==2===================================================%d\n", __LINE__);

    // Needs m_hWnd, so it cannot move to the constructor, where the window does not exist yet.
    ret = register_usb_device();
    if (ret != 0) failed = ret;

    LogPrint("==3===================================================%d\n", __LINE__);
    // The result is not added to "failed": without a readable configuration the dialog still
    // starts, with the default wait time.
    Param_Init();
    LogPrint("select pkg file\n");

    {
        // The package is the last argument in both forms. With "tool host device package" __argc
        // is 4 and __argv[3] is taken; with "tool host package" it is 3 and __argv[2] is taken.
        // With any other count the path is empty.
        const char *pkg = __argc == 4 ? __argv[3] : __argc == 3 ? __argv[2] : "";
        char folder[MAX_PATH];
        /* Both fields hold 259 characters: a longer path is refused, never cut. */
        if (CopyText(m_pkg_path, sizeof m_pkg_path, pkg, "OnInitDialog") != 0) {
            if (failed == 0) failed = __LINE__;
        } else if (GetModuleDir(folder) != 0 || snprintf(m_dorvat_path, sizeof m_dorvat_path, "%s\\%s", folder,
                                                         DORVAT_DLL) >= (int)sizeof m_dorvat_path) {
            // A cut path must not stay behind, because the clean-up at the end deletes whatever
            // file m_dorvat_path names.
            memset(m_dorvat_path, 0, sizeof m_dorvat_path);
            if (failed == 0) failed = __LINE__;
        } else {
            snprintf(m_pkg_text, sizeof m_pkg_text, "%s", m_pkg_path);
            UpdateData(FALSE);
            ret = BindEngine();
            if (ret != 0 && failed == 0) failed = ret;
        }
    }

    if (__argc >= 2) {
        // The NULL class name matches windows of any class, so the host is found by its title
        // alone. Not finding it leaves m_hHost NULL and does not count as an error.
        m_hHost = FindWindowA(NULL, __argv[1]);
        if (m_hHost != NULL) LogPrint("get parrent windows success");
    }

    // The log shows the code of the first failed step, while the quit code is 1001 whichever step
    // it was.
    if (failed != 0) {
        LogPrint("Err: ret=%d\n", failed);
        post_quit(1001);
    } else {
        m_pkg_loaded = 1;
        LogPrint("Load pkg file is OK !*******************************************");
    }

    // Only the four-argument form names a device, in __argv[2], so only then does the update start
    // without a click.
    if (__argc == 4) {
        LogPrint("Try to open UVC device !*******************************************");
        OnBnClickedButtonUpdate();
    }
    return TRUE;
}

// Loads the USB module first, and without it sets up no module centre: m_center.count stays 0 and
// OnDestroy has no centre to exit. An error from the centre itself is only logged, and the rows
// that did load still get their handles. A row without a table keeps handle 0, and a slot that
// already has a handle is not registered again.
void CTarnwickDlg::Interface_Init() {
    int ret;

    m_engine = NULL;
    m_usb_if = load_plugin(&m_usb_entry, "usbxfer.dll", USBLINK_GUID);
    if (m_usb_if == NULL) {
        LogPrint("Err: %s %d usbxfer.dll not loaded, no module rows for the burns\n", __func__, __LINE__);
        return;
    }
    ret = init_interfacecenter(&m_center, tool_module_table, TOOL_MODULE_COUNT);
    if (ret != 0) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        LogPrint("Err: init_InterfaceCenter ret=%d\n", ret);
    }
    /* The blocks carry each table as a 32-bit handle. */
    for (DWORD i = 0; i < m_center.count && i < INTERFACE_CENTER_CAPACITY; i++)
        if (m_center.entry[i].ops != NULL && m_center_ops[i] == 0)
            m_center_ops[i] = compat_handle_register(m_center.entry[i].ops, TOOL_KIND_MODULE);
}

// Asks Windows to send this window WM_DEVICECHANGE messages for one class of device interface.
// dbcc_size and dbcc_devicetype must be filled in before the call, since Windows reads them to
// tell what kind of filter it was given. The error value is a line number, so it is never 0.
int CTarnwickDlg::register_usb_device() {
    LogPrint("注册usb设备消息\n");
    memset(&m_filter, 0, sizeof m_filter);
    m_filter.dbcc_size = sizeof m_filter;
    m_filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    m_filter.dbcc_reserved = 0;
    m_filter.dbcc_classguid = GUID_DEVINTERFACE_PKG_USB;
    m_hDevNotify = RegisterDeviceNotificationA(m_hWnd, &m_filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (m_hDevNotify == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        LogPrint("Err: RegisterDeviceNotification FAIL.\n");
        return __LINE__;
    }
    return 0;
}

// The handle is forgotten even when Windows refuses to unregister it, and the result is still 0.
// The one error reported is that there was no handle, as after a failed registration.
int CTarnwickDlg::unregister_usb_device() {
    if (m_hDevNotify == NULL) {
        LogPrint("Err: NULL == m_hDevNotify\n");
        return __LINE__;
    }
    if (UnregisterDeviceNotification(m_hDevNotify))
        LogPrint("Unregister m_hDevNotify ok\n");
    else
        LogPrint("Unregister m_hDevNotify failed\n");
    m_hDevNotify = NULL;
    return 0;
}

// Each branch of the chain runs only if the ones before it succeeded, so ret holds the first
// failure. All branches meet again at the unload below, which is why none of them returns early.
int CTarnwickDlg::Param_Init() {
    interface_entry entry;
    const cfgjson_if *cfg;
    char folder[MAX_PATH];
    char path[MAX_PATH];
    char name[TOOL_TEXT_LEN];
    char ver[TOOL_TEXT_LEN];
    int ret = 0;

    // The unload at the end tests entry.plug, so it must be NULL if loading fails.
    memset(&entry, 0, sizeof entry);
    cfg = (const cfgjson_if *)load_plugin(&entry, CFGJSON_DLL, CFGJSON_GUID);
    if (cfg == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        LogPrint("Err: get_Interface cfgjson_if failed\n");
        ret = __LINE__;
    } else if ((ret = GetModuleDir(folder)) != 0) {
        LogPrint("Err: GetModuleDir  ret %d", ret);
    } else if (snprintf(path, sizeof path, "%s\\tools_cfg.json", folder) >= (int)sizeof path) {
        ret = __LINE__;
    } else if ((ret = GetToolParam(cfg, path, name, ver)) != 0) {
        LogPrint("Err %s %d ret %d\n", __func__, __LINE__, ret);
    } else {
        // One of the two is enough for a title. Name "Burner" and version "1.2" give "Burner 1.2";
        // an empty version leaves "Burner" with a trailing space. With both empty the default
        // title is used.
        if (name[0] != '\0' || ver[0] != '\0') {
            LogPrint("tool name=%s, ver=%s\n", name, ver);
            if (snprintf(g_title, sizeof g_title, "%s %s", name, ver) >= (int)sizeof g_title)
                LogPrint("Err: %s %d title cut to %d bytes\n", __func__, __LINE__, (int)sizeof g_title - 1);
        } else {
            snprintf(g_title, sizeof g_title, "%s", TOOL_TITLE_DEFAULT);
        }
        SetWindowText(g_title);
        /* An optional setting: how long a device may take to come back in its main stage. */
        UINT32 wait_ms = m_pom_wait_ms;
        // A missing or zero setting keeps the value the constructor chose.
        if (GetToolNumber(cfg, path, "pom_wait_ms", &wait_ms) == 0 && wait_ms > 0) m_pom_wait_ms = wait_ms;
    }
    if (ret != 0) LogPrint("Err %s %d ret %d\n", __func__, __LINE__, ret);
    // The reader is unloaded only here because cfg is used up to the last setting. A failed unload
    // is logged and does not change ret.
    if (entry.plug != NULL) {
        int uret = unload_plugin(&entry);
        if (uret != 0) {
            LogPrint("Err: %s %d\n", __func__, __LINE__);
            LogPrint("Err: %s %d del_Interface ret=%d", __func__, __LINE__, uret);
        }
    }
    UpdateData(FALSE);
    return ret;
}

void CTarnwickDlg::ShowQuickStart() {
    CListBox *list = (CListBox *)GetDlgItem(IDC_LIST_LOG);
    if (list == NULL) return;
    list->ResetContent();
    if (m_language) {
        list->AddString("快捷指南:");
        list->AddString("[1]点击右上角\"...\"按钮选择固件(*.pkg)");
        list->AddString("[2]设备插入到电脑USB端口,然后选择要处理的盘符");
        list->AddString("[3]点击\"Update\"按钮 进行固件升级");
        list->AddString("警告:固件升级过程中不要拔出设备!");
    } else {
        list->AddString("Quick start:");
        list->AddString("[1]click button \"...\" in upper right corner, to select firmware(*.pkg)");
        list->AddString("[2]insert device into PC usb port, then select disk that to be updated");
        list->AddString("[3]click button \"Update\" to update firmware");
        list->AddString("Alert: do not plug out device during burning!");
    }
    list->AddString("===============================================");
}

// The range makes a position read as a percentage from 0 to 100.
void CTarnwickDlg::InitProgress() {
    CProgressCtrl *bar = (CProgressCtrl *)GetDlgItem(IDC_PROGRESS);
    if (bar == NULL) return;
    bar->SetRange(0, 100);
    bar->SetPos(0);
}

// Setting the font on the dialog does not pass it on to controls that already exist, so it is sent
// to each one by its id. A control that is not there is logged and skipped. The controls use
// m_font without copying it, so it has to stay alive until exit_font runs in OnDestroy.
int CTarnwickDlg::init_font() {
    static const int ids[] = {IDC_STATIC_PKG,    IDC_EDIT_PKG, IDC_BUTTON_PKG, IDC_STATIC_DISK, IDC_COMBO_DISK,
                              IDC_BUTTON_UPDATE, IDC_LIST_LOG, IDC_PROGRESS,   IDCANCEL};
    m_font.CreateFont(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, "Arial");
    SetFont(&m_font);
    for (int id : ids) {
        CWnd *control = GetDlgItem(id);
        if (control == NULL) {
            LogPrint("Err: %s %d\n", __func__, __LINE__);
            continue;
        }
        control->SetFont(&m_font);
    }
    return 0;
}

int CTarnwickDlg::exit_font() {
    m_font.DeleteObject();
    return 0;
}

void CTarnwickDlg::OnSysCommand(UINT id, LPARAM lparam) {
    // Windows uses the low four bits of a system command itself, so they are masked off before
    // comparing: 0x0013 becomes 0x0010. The match can therefore only work while IDM_ABOUTBOX has
    // its low four bits clear.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
    } else {
        CDialogEx::OnSysCommand(id, lparam);
    }
}

void CTarnwickDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        dc.DrawIcon(0, 0, m_hIcon);
    }
}

HCURSOR CTarnwickDlg::OnQueryDragIcon() {
    return (HCURSOR)m_hIcon;
}

// Opens the manual for the current language from the tool's own folder, in whatever program the
// user has for PDF files. Each failure before that returns a different line number.
int CTarnwickDlg::Help() {
    char folder[MAX_PATH];
    char path[MAX_PATH];
    int ret = GetModuleDir(folder);
    if (ret != 0) {
        LogPrint("Err: GetModuleDir ret=%d", ret);
        return __LINE__;
    }
    if (snprintf(path, sizeof path, "%s\\%s", folder, m_language ? "tarnwick_cn.pdf" : "tarnwick_en.pdf") >=
        (int)sizeof path) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    ret = IsFileExist(path);
    if (ret != 0) {
        LogPrint("Err: IsFileExist(%s) ret=%d", path, ret);
        return __LINE__;
    }
    ShellExecuteA(NULL, "open", path, NULL, NULL, SW_SHOW);
    return 0;
}

// Keeps m_set in ascending order without duplicates, which set_first relies on to return the
// smallest value. Inserting 5 into {3, 9} stops at index 1, moves 9 to index 2 and gives {3, 5,
// 9}.
void CTarnwickDlg::set_insert(int value) {
    int at = 0;
    while (at < m_set_count && m_set[at] < value) at++;
    if (at < m_set_count && m_set[at] == value) return;
    // A full set drops the new value without a word; the caller gets no result to test.
    if (m_set_count >= (int)(sizeof m_set / sizeof m_set[0])) return;
    // The ranges overlap, so memmove is needed and not memcpy. For a value added at the end the
    // length is 0.
    memmove(&m_set[at + 1], &m_set[at], (size_t)(m_set_count - at) * sizeof m_set[0]);
    m_set[at] = value;
    m_set_count++;
}
int CTarnwickDlg::set_empty() const {
    return m_set_count == 0;
}
// The answer for an empty set is -1, so a stored -1 could not be told apart from it.
int CTarnwickDlg::set_first() const {
    return m_set_count ? m_set[0] : -1;
}
// Rounds the smallest value down to a multiple of n by integer division: 37 with n = 16 gives 2 *
// 16 = 32. The test for n == 0 comes first and keeps the division from failing.
int CTarnwickDlg::set_first_floor(int n) const {
    return n == 0 || m_set_count == 0 ? -1 : m_set[0] / n * n;
}
void CTarnwickDlg::set_print() const {
    printf("set: ");
    for (int i = 0; i < m_set_count; i++) printf("%d ", m_set[i]);
}

BEGIN_MESSAGE_MAP(CAboutDlg, CDialogEx)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CDialogEx(IDD_ABOUTBOX) {
    tarnwick_register_resources();
}

// Shows the title that Param_Init built, so the about box and the main window carry the same text.
BOOL CAboutDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    if (CWnd *title = GetDlgItem(IDC_STATIC_TITLE)) title->SetWindowText(g_title);
    return TRUE;
}
