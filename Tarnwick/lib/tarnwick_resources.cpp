/* The tool's resources: the main dialog, the about box, the about string and the icon. */
#include "resource.h"

#include <afxwin.h>

// Describes the main dialog and the about box as static tables of control id, window class and
// text, and hands them to the framework together with one string and one icon. Each template takes
// its control count from sizeof, so a row added to a control table is counted without a second
// edit.
static const AFX_DLGCONTROL main_controls[] = {
    {IDCANCEL, "BUTTON", "Exit"},     {IDC_STATIC_PKG, "STATIC", "Pkg "},      {IDC_BUTTON_PKG, "BUTTON", "..."},
    {IDC_EDIT_PKG, "EDIT", ""},       {IDC_STATIC_DISK, "STATIC", "Disk"},     {IDC_LIST_LOG, "LISTBOX", ""},
    {IDC_COMBO_DISK, "COMBOBOX", ""}, {IDC_BUTTON_UPDATE, "BUTTON", "Update"}, {IDC_PROGRESS, "msctls_progress32", ""},
};
static const AFX_DLGTEMPLATE main_dialog = {
    IDD_TARNWICK_DIALOG, "Tarnwick", 320, 200, main_controls, (int)(sizeof main_controls / sizeof main_controls[0])};

static const AFX_DLGCONTROL about_controls[] = {
    {IDOK, "BUTTON", "OK"},
    {IDC_STATIC_TITLE, "STATIC", ""},
};
static const AFX_DLGTEMPLATE about_dialog = {
    IDD_ABOUTBOX, "About Tarnwick", 170, 62, about_controls, (int)(sizeof about_controls / sizeof about_controls[0])};

void tarnwick_register_resources(void) {
    // The flag is set before the registrations run, so a later call returns at once and nothing is
    // registered twice.
    static bool done = false;
    if (done) return;
    done = true;
    AfxRegisterDialogResource(&main_dialog);
    AfxRegisterDialogResource(&about_dialog);
    AfxRegisterStringResource(IDS_ABOUTBOX, "关于 Tarnwick(&A)...");
    AfxRegisterIconResource(IDR_MAINFRAME);
}
