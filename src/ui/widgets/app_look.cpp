#include "app_look.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QPalette>
#include <QStringList>
#include <QTreeView>

namespace app_look {

namespace {

// Light blue on the #000000 to #2A2D33 backgrounds of the windows.
const QColor link_colour(0x5A, 0xA9, 0xFF);
const QColor visited_link_colour(0xA8, 0x8B, 0xFF);

const QColor popup_colour(0x2A, 0x2D, 0x33);

// Fixes up what a style sheet cannot reach when it is shown:
//  - a combo box's pop-up frame paints its margins above and below the list from the palette
//    (white), whatever the style sheet says: it gets the list's colour;
//  - the file dialog opens with its columns at fixed widths that cut the dates off: the name
//    takes what is left, the other columns what their contents need.
class shown_widget_fixes final : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    if (watched->inherits("QComboBoxPrivateContainer")) {
      auto *popup = static_cast<QWidget *>(watched);
      QPalette palette = popup->palette();
      for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, popup_colour);
      popup->setPalette(palette);
      return false;
    }
    auto *dialog = qobject_cast<QFileDialog *>(watched);
    if (!dialog) return false;
    for (QTreeView *view : dialog->findChildren<QTreeView *>()) {
      QHeaderView *header = view->header();
      if (!header || header->count() < 2) continue;
      header->setStretchLastSection(false);
      header->setSectionResizeMode(0, QHeaderView::Stretch);
      for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    return false;
  }
};

}  // namespace

namespace {

// The dialogs the application opens over its dark windows: Qt's message boxes, file dialogs and
// input dialogs (the preset names), and the privacy and licence dialog.
const QStringList dialogs = {QStringLiteral("QMessageBox"), QStringLiteral("QFileDialog"),
                             QStringLiteral("QInputDialog"), QStringLiteral("FrmPrivacyPolicy")};

// "rule" for each dialog, "%1" standing for the dialog's class: "A X, B X, ...".
QString in_every_dialog(const QString &rule) {
  QStringList selectors;
  for (const QString &dialog : dialogs) selectors << rule.arg(dialog);
  return selectors.join(QStringLiteral(", "));
}

}  // namespace

QString dialog_style_sheet() {
  const auto rule = [](const QString &selector, const char *body) {
    return in_every_dialog(selector) + QStringLiteral(" { ") + QLatin1String(body) + QStringLiteral(" }");
  };
  return rule(QStringLiteral("%1"), "background-color: #1A1D23;") +
         rule(QStringLiteral("%1 QLabel"), "background: transparent; color: #E6E8EC;") +
         rule(QStringLiteral("%1 QCheckBox"), "background: transparent; color: #E6E8EC;") +
         // The transparent background above also reaches the style's own box, which would then
         // show no frame and no base until ticked: the box is drawn here, a light frame on the
         // fields' colour, and ticked the accent colour with a white tick.
         rule(QStringLiteral("%1 QCheckBox::indicator"),
              "width: 14px; height: 14px; border: 1px solid #8A8E96; border-radius: 3px; "
              "background-color: #2A2D33;") +
         rule(QStringLiteral("%1 QCheckBox::indicator:checked"),
              "border-color: #dc2626; background-color: #dc2626; image: url(:/resources/control/box_tick.png);") +
         rule(QStringLiteral("%1 QPushButton"),
              "background-color: #2A2D33; color: #FFFFFF; border: 1px solid #3A3D43; border-radius: 4px; "
              "padding: 5px 16px; min-width: 64px;") +
         rule(QStringLiteral("%1 QPushButton:hover"), "background-color: #3A3D43;") +
         rule(QStringLiteral("%1 QPushButton:pressed"), "background-color: #0E1013;") +
         rule(QStringLiteral("%1 QPushButton:disabled"), "color: #6A6D73;") +
         rule(QStringLiteral("%1 QLineEdit"),
              "background-color: #2A2D33; color: #FFFFFF; border: 1px solid #3A3D43; border-radius: 4px; "
              "padding: 3px 6px; selection-background-color: #dc2626; selection-color: #FFFFFF;") +
         rule(QStringLiteral("%1 QTextBrowser"), "background-color: #0E1013; color: #E6E8EC;") +
         rule(QStringLiteral("%1 QTabWidget::pane"), "border: 1px solid #3A3D43; background-color: #0E1013;") +
         rule(QStringLiteral("%1 QTabBar::tab"),
              "background-color: #2A2D33; color: #C8CBD2; border: 1px solid #3A3D43; padding: 5px 14px;") +
         rule(QStringLiteral("%1 QTabBar::tab:selected"), "background-color: #0E1013; color: #FFFFFF;") +
         QStringLiteral(
             "QFileDialog QComboBox { background-color: #2A2D33; color: #FFFFFF; "
             "border: 1px solid #3A3D43; border-radius: 4px; padding: 3px 6px; }"
             "QFileDialog QTreeView, QFileDialog QListView { background-color: #0E1013; color: #E6E8EC; "
             "border: 1px solid #3A3D43; selection-background-color: #dc2626; selection-color: #FFFFFF; }"
             "QFileDialog QHeaderView::section { background-color: #2A2D33; color: #C8CBD2; border: none; "
             "border-right: 1px solid #3A3D43; padding: 4px 6px; }"
             "QFileDialog QToolButton { background: transparent; border: 1px solid transparent; border-radius: 4px; }"
             "QFileDialog QToolButton:hover { background-color: #3A3D43; }"
             // A combo box's pop-up list sits in a frame of its own, white unless it is styled too.
             "QComboBoxPrivateContainer { background-color: #2A2D33; border: 1px solid #3A3D44; }"
             "QComboBox QAbstractItemView { background-color: #2A2D33; color: #FFFFFF; border: none; outline: none; "
             "selection-background-color: #3A3D43; selection-color: #FFFFFF; }");
}

void install(QApplication &app) {
  app.setStyleSheet(app.styleSheet() + dialog_style_sheet());
  QPalette palette = QApplication::palette();
  palette.setColor(QPalette::Link, link_colour);
  palette.setColor(QPalette::LinkVisited, visited_link_colour);
  QApplication::setPalette(palette);
  app.installEventFilter(new shown_widget_fixes(&app));
}

}  // namespace app_look
