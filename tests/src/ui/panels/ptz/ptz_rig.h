// The PTZ section as the main window sets it up, over the real view model on the fake device
// manager: controls handed over, model and PTZ mode set, capability reported, section opened.
// Input goes through the mouse and the keyboard; dialogs are answered as a user would.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGridLayout>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>

#include "fake_device_manager.h"
#include "focus_slider.h"
#include "frm_main_ptz.h"
#include "gauge_cloud.h"
#include "gauge_ptz_map.h"
#include "logger/logger.h"
#include "panel_environment.h"
#include "panel_picture.h"
#include "register_resources.h"
#include "viewmodels/camera_view_model.h"

namespace ptz_test {

using code_e = hal::uvc_control_code_e;

inline hal::uvc_control_info_s control(code_e code, int min, int max, int default_value, int current) {
  hal::uvc_control_info_s info;
  info.code = code;
  info.supported = true;
  info.min = min;
  info.max = max;
  info.step = 1;
  info.default_value = default_value;
  info.current = current;
  info.manual_capable = true;
  return info;
}

// The fake's re-read adds 1 to every current value, so the panel works with pan 0, tilt 8 and
// zoom 300 (50 %) after set_controls.
inline QList<hal::uvc_control_info_s> camera_controls() {
  return {control(code_e::zoom, 100, 500, 100, 299), control(code_e::pan, -36000, 36000, 0, -1),
          control(code_e::tilt, -10, 10, 0, 7)};
}

inline QString data_root() { return QString::fromLocal8Bit(std::getenv("COMPAT_ROOT")) + "/share"; }
inline QString settings_path() { return data_root() + "/VelkClient/config.ini"; }
inline QVariant stored(const QString &key) { return QSettings(settings_path(), QSettings::IniFormat).value(key); }
inline void store(const QString &key, const QVariant &value) {
  QDir().mkpath(data_root() + "/VelkClient");
  QSettings settings(settings_path(), QSettings::IniFormat);
  settings.setValue(key, value);
}

// Once per program: settings under the test's root, pictures, the CJK font, a log to read.
// False when the CJK font is missing.
inline bool prepare_application(const QString &log_folder) {
  panel_test::use_fresh_settings_folder();
  register_application_resources();
  logger::logger_config_s config;
  config.base_name = "ptz";
  config.log_dir = log_folder.toStdString();
  config.console_sink = false;
  config.level = 0;
  logger::init_logger(config);
  return panel_test::use_cjk_application_font();
}

inline QString log_text(const QString &folder) {
  logger::flush();
  QString text;
  for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files)) {
    QFile log(file.filePath());
    if (log.open(QIODevice::ReadOnly)) text += QString::fromUtf8(log.readAll());
  }
  return text;
}

// Answers the next modal dialogs in order, one step per dialog, as they open.
class modal_answers : public QObject {
 public:
  using step = std::function<void(QWidget *)>;
  explicit modal_answers(QList<step> steps) : steps_(std::move(steps)) {
    connect(&poll_, &QTimer::timeout, this, [this] {
      QWidget *modal = QApplication::activeModalWidget();
      if (!modal || modal == answered_ || steps_.isEmpty()) return;
      answered_ = modal;
      steps_.takeFirst()(modal);
    });
    poll_.start(5);
  }
  bool all_answered() const { return steps_.isEmpty(); }

 private:
  QList<step> steps_;
  QPointer<QWidget> answered_;
  QTimer poll_;
};

// Latin text by keys; other text as an input method commits it (Chinese is typed that way).
inline void type_text(QWidget *edit, const QString &text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x80) {
      QTest::keyClick(edit, c.toLatin1());
    } else {
      QInputMethodEvent commit;
      commit.setCommitString(QString(c));
      QApplication::sendEvent(edit, &commit);
    }
  }
}

inline QPushButton *button_with_text(QWidget *dialog, const QString &text) {
  for (auto *button : dialog->findChildren<QPushButton *>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

// Types the name into the input dialog and presses its OK button ("确定").
inline modal_answers::step type_name(const QString &name, QString *title = nullptr, QString *label = nullptr) {
  return [=](QWidget *dialog) {
    if (title) *title = dialog->windowTitle();
    if (label) {
      for (auto *text : dialog->findChildren<QLabel *>()) *label += text->text();
    }
    auto *edit = dialog->findChild<QLineEdit *>();
    type_text(edit, name);
    QTest::mouseClick(button_with_text(dialog, QStringLiteral("确定")), Qt::LeftButton);
  };
}

// Notes a message box's title and text, then presses its only button.
inline modal_answers::step note_message(QString *title, QString *text) {
  return [=](QWidget *dialog) {
    auto *box = qobject_cast<QMessageBox *>(dialog);
    *title = dialog->windowTitle();
    *text = box ? box->text() : QString();
    if (box) QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
  };
}

struct rig {
  std::shared_ptr<fake_device_manager> manager = std::make_shared<fake_device_manager>();
  std::unique_ptr<camera_view_model> model;
  std::unique_ptr<frm_main_ptz> panel;

  explicit rig(bool extension_unit = false) {
    manager->refresh_result = true;
    if (extension_unit) manager->capabilities.bytes[17] = 1;
    model = std::make_unique<camera_view_model>(manager);
    panel = std::make_unique<frm_main_ptz>();
    panel->set_view_model(model.get());
    panel->resize(360, 704);
    panel->show();
    panel->activateWindow();
    // A click gives focus only in the active window.
    if (!QTest::qWaitForWindowActive(panel.get())) qWarning("the panel's window did not become active");
    manager->calls.clear();
  }

  // What the main window does on control_session_ready, then the capability report.
  void connect_camera(hal::device_model_e device, int mode,
                      const QList<hal::uvc_control_info_s> &list = camera_controls()) {
    manager->model = device;
    panel->set_controls(list);
    panel->set_device_model(device);
    panel->set_ptz_mode(mode);
    panel->apply_ptz_capability(true, true);
  }

  template <typename T = QWidget>
  T *child(const char *name) const {
    return panel->findChild<T *>(QLatin1String(name));
  }
  GaugeCloud *pad() const { return child<GaugeCloud>("wgtGaugeCloud"); }
  GaugePtzMap *map() const { return child<GaugePtzMap>("wgtPtzMap"); }
  focus_slider *zoom_slider() const { return panel->findChild<focus_slider *>(); }
  QLabel *zoom_label() const { return child<QLabel>("lblZoomValue"); }
  QTimer *read_back_timer() const { return panel->findChild<QTimer *>("ptzReadBackTimer"); }

  void click(const char *name) const { QTest::mouseClick(child<QAbstractButton>(name), Qt::LeftButton); }
  // A header is clicked where its title label is not (the label passes clicks to the button).
  void open(const char *header) const { click(header); }

  // A point well inside a pad position: 0 bottom, 1 left, 2 top, 3 right, 4 centre.
  QPoint pad_point(int position) const {
    const QPoint centre((pad()->width() - 1) / 2, (pad()->height() - 1) / 2);
    const int reach = std::min(pad()->width(), pad()->height()) * 7 / 20;
    switch (position) {
      case 0: return centre + QPoint(0, reach);
      case 1: return centre - QPoint(reach, 0);
      case 2: return centre - QPoint(0, reach);
      case 3: return centre + QPoint(reach, 0);
      default: return centre;
    }
  }
  void click_pad(int position) const { QTest::mouseClick(pad(), Qt::LeftButton, {}, pad_point(position)); }

  // The camera commands sent so far, in order, then forgotten.
  QStringList take_commands() {
    QStringList commands;
    for (const QString &call : manager->calls) {
      if (call.startsWith("set_uvc_control_async") || call.startsWith("set_xu_client_settings_async") ||
          call.startsWith("query_uvc_control_async"))
        commands << call;
    }
    manager->calls.clear();
    return commands;
  }
};

}  // namespace ptz_test
