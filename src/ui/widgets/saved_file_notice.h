// The short-lived notice after a snapshot or a recording was saved: the folder, shortened to
// fit, and a link that opens it in the file manager. Modal over the parent; closes by itself
// after 3 s or when the link is used.
#pragma once

#include <QString>

class QDialog;
class QWidget;

// Opens the notice and returns it at once, open; it deletes itself when it has closed.
QDialog *saved_file_notice(QWidget *parent, const QString &title, const QString &folder);
