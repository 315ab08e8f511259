/* The tool's hidden dialog: start-up, modules and engine, device notices, burn threads, engine
   messages, the update command and the dialog's end. */
#pragma once

#include "resource.h"
#include "tool_support.h"
#include "update_mode.h"

#include <afxwin.h>
#include <burn_msg.h>
#include <burncore_if.h>
#include <if_center.h>

#include <atomic>

#define TOOL_MODULE_COUNT 13
#define THREAD_SLOT_COUNT 128
#define BURN_PROGRESS_MESSAGE 0x0C04             /* WM_USER + 0x804, to the host window */
#define TOOL_POM_WAIT_MESSAGE (WM_USER + 0x805)  /* the main-stage wait ran out */
#define TOOL_STAGE_END_MESSAGE (WM_USER + 0x806) /* a burn thread's stage returned */
#define TOOL_POM_WAIT_MS 60000u
#define DORVAT_DLL "dorvat.dll"
#define TOOL_TITLE_DEFAULT "Tarnwick ver2.3.1"

extern const interface_row tool_module_table[TOOL_MODULE_COUNT];

/* One burn slot: the engine and the block of the device id that indexes it. */
typedef struct thread_slot {
    burncore_if *engine;
    dorvat_thread_para para;
} thread_slot;
extern thread_slot thread_param[THREAD_SLOT_COUNT];
/* 1 while a burn thread runs on the slot: a second device of the same stage is refused. */
extern std::atomic<int> thread_busy[THREAD_SLOT_COUNT];

/* The process-wide title text (empty until Param_Init sets it). */
extern char g_title[TOOL_TEXT_LEN];

int get_dorvat_from_pkg(const char *pkg_path, const char *dorvat_path);
void __cdecl POLThread(void *slot);
void __cdecl POMThread(void *slot);

class CTarnwickDlg : public CDialogEx {
public:
    explicit CTarnwickDlg(CWnd *parent = nullptr);
    ~CTarnwickDlg() override;

    enum { IDD = IDD_TARNWICK_DIALOG };

    BOOL OnInitDialog() override;
    void Interface_Init();
    int register_usb_device();
    int unregister_usb_device();
    int Param_Init();
    int BindEngine();
    int StartThread(int id, int stage, const char *path);
    int GetUsbMode(const char *path, int *stage);
    int GetUsbID(const char *path, unsigned char *id);
    int SetUsbID(const char *path, unsigned char id);
    int DataXfer(const char *path, int direction, void *buffer, int length);
    int GetDevInfo(const char *path, int *stage, int *value);
    int ReadPrivate(const char *path, void *buffer, int length);
    int GetPrvLen(const char *path, int *value);
    int WritePrivate(const char *path, void *buffer, int length);
    void AddLog(const char *text);
    void SetProgress(int percent);
    void ShowQuickStart();
    void InitProgress();
    int init_font();
    int exit_font();
    void RefreshDiskList();
    int Help();
    /* 1 when the tool was started to upgrade one named camera or drive (a device argument). */
    int update_mode() const;
    void give_up_update();
    /* The tool's own end with code (PostQuitMessage): the modal loop ends once the queue is empty,
       and no burn-mode device is taken up in between, so that no burn starts that the quit would
       cut. While a burn thread runs nothing is posted: its stage ends the tool by its result.
       1 when posted, else 0. */
    int post_quit(int code);

    afx_msg BOOL OnDeviceChange(UINT event, DWORD_PTR data);
    afx_msg LRESULT OnDorvatMessage(WPARAM block, LPARAM unused);
    afx_msg LRESULT OnPomWait(WPARAM generation, LPARAM unused);
    afx_msg LRESULT OnStageEnd(WPARAM slot, LPARAM result);
    afx_msg void OnBnClickedButtonUpdate();
    afx_msg void OnBnClickedPkgOpen();
    afx_msg void OnBnClickedOk();
    afx_msg void OnBnClickedCancel();
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg void OnSysCommand(UINT id, LPARAM lparam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();

    /* The ordered integer set nobody calls. */
    void set_insert(int value);
    int set_empty() const;
    int set_first() const;
    int set_first_floor(int n) const;
    void set_print() const;

    /* State a test reads. */
    int m_language;
    char m_pkg_text[MAX_PATH];
    char m_pkg_path[MAX_PATH];
    char m_dorvat_path[MAX_PATH];
    int m_pkg_loaded;
    interface_entry m_usb_entry;
    void *m_usb_if;
    interface_entry m_engine_entry;
    burncore_if *m_engine;
    interface_entry m_scsi_entry;
    scsicmd_if *m_scsi;
    scsi_dev *m_scsi_dev;
    interface_center m_center;
    uint32_t m_center_ops[INTERFACE_CENTER_CAPACITY];
    DEV_BROADCAST_DEVICEINTERFACE_A m_filter;
    HDEVNOTIFY m_hDevNotify;
    char m_dev_path[MAX_PATH];
    int m_ThreadCnt;
    HWND m_hHost;
    int m_disk_count;
    disk_info m_disks[DISK_COUNT];
    uvc_dev_info m_cameras[UVC_MAX_DEV];
    CFont m_font;
    HICON m_hIcon;
    /* The main stage must follow a successful loader stage within this time. */
    UINT32 m_pom_wait_ms;
    std::atomic<int> m_pom_started;
    std::atomic<int> m_pom_wait_generation;
    /* 1 once the tool posted its own quit: every later arrival is refused. */
    int m_quit_posted;

protected:
    void DoDataExchange(CDataExchange *dx) override;
    void StartPomWait();

    int m_set[64];
    int m_set_count;

    DECLARE_MESSAGE_MAP()
};

class CAboutDlg : public CDialogEx {
public:
    CAboutDlg();
    BOOL OnInitDialog() override;

    DECLARE_MESSAGE_MAP()
};
