// The application's dark look for what its own windows do not style themselves: every dialog it
// opens (Qt's message boxes, file dialog and input dialogs, the privacy and licence dialog), the
// pop-up lists of combo boxes, and links in rich texts.
#pragma once

#include <QString>

class QApplication;

namespace app_look {

// The style sheet rules for the dialogs and the combo boxes' pop-up lists.
QString dialog_style_sheet();

// Appends dialog_style_sheet() to the application's style sheet, gives links a colour that reads
// on the dark backgrounds, and lays the file dialog's columns out to their contents.
void install(QApplication &app);

}  // namespace app_look
