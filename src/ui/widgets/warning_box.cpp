/*
 * Opens a warning box with show instead of exec and ties its deletion to the finished signal.
 */
#include "warning_box.h"

#include <QMessageBox>

QMessageBox *open_warning(QWidget *parent, const QString &title, const QString &text) {
  auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
  QObject::connect(box, &QMessageBox::finished, box, &QObject::deleteLater);
  box->setWindowModality(Qt::ApplicationModal);
  box->show();
  return box;
}
