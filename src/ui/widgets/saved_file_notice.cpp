/*
 * Builds a small frameless dialog that shows a folder's path with a link to open it, and closes
 * itself after three seconds. The timer and the link both end in accept, whose finished signal
 * schedules the dialog's deletion. Whether the folder can be reached is checked once, while the
 * dialog is built, and decides the tooltip, the cursor and the link.
 */
#include "saved_file_notice.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int notice_lifetime_ms = 3000;
constexpr int path_width = 320;

// Looks texts up in the "QDialog" translation context; without a matching translation the source
// text itself is shown.
QString notice_text(const char *source) { return QCoreApplication::translate("QDialog", source); }

}  // namespace

// The returned dialog deletes itself after closing, so a caller must not keep the plain pointer
// beyond that.
QDialog *saved_file_notice(QWidget *parent, const QString &title, const QString &folder) {
  auto *dialog = new QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint);
  dialog->setWindowTitle(title);
  dialog->setAttribute(Qt::WA_TranslucentBackground);
  // The notice goes once it has closed, however that happened.
  QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);

  // The dialog's own background is translucent, so this panel paints the visible one and its
  // rounded corners.
  auto *panel = new QWidget(dialog);
  panel->setStyleSheet(QStringLiteral("QWidget { background-color: rgba(30, 33, 39, 240); border-radius: 6px; }"));
  auto *outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(panel);

  auto *row = new QHBoxLayout(panel);
  row->setContentsMargins(16, 14, 16, 14);
  row->setSpacing(10);

  const QFileInfo info(folder);
  const bool accessible = info.exists() && info.isDir();
  const QString unreachable = notice_text("目录不可访问");

  auto *icon = new QLabel(panel);
  icon->setPixmap(dialog->style()->standardIcon(QStyle::SP_DirOpenIcon).pixmap(20, 20));

  auto *path = new QLabel(panel);
  // A path wider than 320 pixels loses its end to an ellipsis; the tooltip still gives it in full
  // when the folder is reachable.
  path->setText(QFontMetrics(path->font()).elidedText(folder, Qt::ElideRight, path_width));
  path->setToolTip(accessible ? folder : unreachable);
  path->setTextInteractionFlags(Qt::TextSelectableByMouse);
  path->setStyleSheet(QStringLiteral("QLabel { color: #FFFFFF; background: transparent; }"));
  path->setMaximumWidth(path_width);

  auto *link = new QLabel(panel);
  link->setTextFormat(Qt::RichText);
  // Makes a click emit linkActivated instead of opening the href. The word "open" there is a mere
  // marker, as the handler uses the captured folder.
  link->setOpenExternalLinks(false);
  link->setCursor(accessible ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (accessible) {
    link->setText(QStringLiteral("<a href=\"open\" style=\"color:%1; text-decoration:none;\">%2</a>")
                      .arg(QStringLiteral("#2D7D46"), notice_text("打开目录")));
  } else {
    // Plain text without an anchor, so nothing can be activated for an unreachable folder.
    link->setText(QStringLiteral("<span style=\"color:%1;\">%2</span>").arg(QStringLiteral("#a1a1a1"), unreachable));
  }

  row->addWidget(icon, 0, Qt::AlignVCenter);
  row->addWidget(path, 0, Qt::AlignVCenter);
  row->addSpacing(10);
  row->addWidget(link, 0, Qt::AlignVCenter);
  row->addStretch(1);

  // A child of the dialog, so it is destroyed with it and cannot fire afterwards.
  auto *closer = new QTimer(dialog);
  closer->setSingleShot(true);
  closer->setTimerType(Qt::CoarseTimer);
  QObject::connect(closer, &QTimer::timeout, dialog, &QDialog::accept);
  closer->start(notice_lifetime_ms);

  QObject::connect(link, &QLabel::linkActivated, dialog, [dialog, parent, folder] {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
      QMessageBox::warning(parent, notice_text("打开目录失败"), notice_text("无法打开系统文件管理器：\n%1").arg(folder),
                           QMessageBox::Ok);
    }
    dialog->accept();
  });

  dialog->setMaximumSize(480, 48);
  // Modal as exec() would make it, but without a local event loop: the caller goes on at once, so
  // a notice that reports the end of some work never runs events inside the code doing that work.
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->show();
  return dialog;
}
