/*
 * Connects the notification-area icon with a menu and the main window. The constructor builds the
 * exit entry first, because add_action and insert_separator place everything in front of it.
 * Choosing exit goes through request_quit, where the guard can stop it; otherwise quit_requested
 * is emitted before the event loop is told to end. Icon clicks arrive in on_activated.
 */
#include "app_tray.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QWidget>

namespace {

const char *const menu_style =
    "QMenu { background-color: #2A2D33; border: 1px solid rgba(255,255,255,0.06); color: #FFFFFF; "
    "border-radius: 3px; padding: 4px; }"
    "QMenu::item:selected { background-color: rgba(80,80,80,200); }"
    "QMenu::indicator { display: none; width: 0; height: 0; }"
    "QMenu::icon { width: 0; height: 0; }";

}  // namespace

app_tray::app_tray(QObject *parent) : QObject(parent) {
  tray_icon_ = new QSystemTrayIcon(this);
  // The menu has no parent, since a QMenu accepts only a widget as one, and the tray icon does not
  // take ownership; the destructor therefore deletes it.
  menu_ = new QMenu();
  // Frameless and translucent, so that the menu's rounded border shows.
  menu_->setWindowFlags(menu_->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  menu_->setAttribute(Qt::WA_TranslucentBackground);
  connect(tray_icon_, &QSystemTrayIcon::activated, this, &app_tray::on_activated);
  build_menu();
  tray_icon_->setContextMenu(menu_);
}

app_tray::~app_tray() { delete menu_; }

void app_tray::build_menu() {
  menu_->setStyleSheet(QString::fromLatin1(menu_style));
  exit_action_ = new QAction(tr("退出程序"), menu_);
  connect(exit_action_, &QAction::triggered, this, &app_tray::request_quit);
  menu_->addAction(exit_action_);
}

void app_tray::request_quit() {
  if (quit_guard_ && !quit_guard_()) return;  // the guard has told the user why
  emit quit_requested();
  QCoreApplication::quit();
}

void app_tray::set_icon(const QIcon &icon) { tray_icon_->setIcon(icon); }

void app_tray::set_tool_tip(const QString &text) { tray_icon_->setToolTip(text); }

void app_tray::set_main_window(QWidget *window) { main_window_ = window; }

QAction *app_tray::add_action(const QString &text, std::function<void()> callback) {
  auto *action = new QAction(text, menu_);
  // Entries keep the order in which they are added: A, then B, gives A, B, exit.
  menu_->insertAction(exit_action_, action);
  if (callback) connect(action, &QAction::triggered, this, [callback] { callback(); });
  return action;
}

void app_tray::insert_separator() { menu_->insertSeparator(exit_action_); }

void app_tray::set_quit_guard(std::function<bool()> guard) { quit_guard_ = std::move(guard); }

void app_tray::show() { tray_icon_->show(); }

void app_tray::on_activated(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger: emit clicked(); break;
    case QSystemTrayIcon::DoubleClick:
      if (main_window_) {
        // A minimised window still counts as visible in Qt, so it needs its own test; without it a
        // double click would hide the window instead of restoring it.
        if (main_window_->isVisible() && !main_window_->isMinimized()) {
          main_window_->hide();
        } else {
          if (main_window_->isMinimized())
            main_window_->showNormal();
          else
            main_window_->show();
          main_window_->raise();
          main_window_->activateWindow();
        }
      }
      emit double_clicked();
      break;
    default: break;
  }
}
