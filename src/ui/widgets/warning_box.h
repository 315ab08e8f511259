// A warning that stays until the user closes it, modal as QMessageBox::warning makes it, opened
// without a local event loop: the caller goes on at once.
#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// Opens the warning (title, text, the single button Ok) over parent and returns it, open; it
// deletes itself when it has closed.
QMessageBox *open_warning(QWidget *parent, const QString &title, const QString &text);
