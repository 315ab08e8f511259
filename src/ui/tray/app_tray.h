// The application's notification-area icon and its context menu. The owner adds its own entries;
// the menu always ends with the exit entry, which asks the quit guard before the application quits.
// A double click shows or hides the main window.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

class QAction;
class QMenu;
class QWidget;

class app_tray : public QObject {
  Q_OBJECT

 public:
  explicit app_tray(QObject *parent = nullptr);
  ~app_tray() override;

  void set_icon(const QIcon &icon);
  void set_tool_tip(const QString &text);
  // The window a double click toggles; not owned.
  void set_main_window(QWidget *window);
  // Adds an entry just above the exit entry; an empty function gives an entry that does nothing.
  QAction *add_action(const QString &text, std::function<void()> callback);
  // A separator just above the exit entry.
  void insert_separator();
  // Asked before the application quits; false keeps it running. Empty allows quitting.
  void set_quit_guard(std::function<bool()> guard);
  void show();

  QMenu *menu() const { return menu_; }
  QSystemTrayIcon *tray_icon() const { return tray_icon_; }

 signals:
  void clicked();
  void double_clicked();
  void quit_requested();

 private slots:
  void on_activated(QSystemTrayIcon::ActivationReason reason);

 private:
  void build_menu();
  void request_quit();

  QSystemTrayIcon *tray_icon_ = nullptr;
  QMenu *menu_ = nullptr;
  QWidget *main_window_ = nullptr;
  QAction *exit_action_ = nullptr;
  std::function<bool()> quit_guard_;
};
