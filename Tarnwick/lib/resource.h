/* Resource identifiers of the tool's dialogs, strings and icon. */
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_TARNWICK_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_BUTTON_PKG 1000
#define IDC_EDIT_PKG 1001
#define IDC_LIST_LOG 1002
#define IDC_COMBO_DISK 1003
#define IDC_BUTTON_UPDATE 1004
#define IDC_PROGRESS 1005
#define IDC_STATIC_DISK 1007
#define IDC_STATIC_TITLE 1008
#define IDC_STATIC_PKG (-1)

/* Registers the dialogs, strings and icon with the framework (once). */
void tarnwick_register_resources(void);
