// The application's dark look for what its own windows do not style themselves: Qt's message
// boxes and file dialog, the pop-up lists of combo boxes, and links in rich texts.
#pragma once

#include <QString>

class QApplication;

namespace app_look {

// The style sheet rules for Qt's dialogs and the combo boxes' pop-up lists.
QString dialog_style_sheet();

// Appends dialog_style_sheet() to the application's style sheet, gives links a colour that reads
// on the dark backgrounds, and lays the file dialog's columns out to their contents.
void install(QApplication &app);

}  // namespace app_look
