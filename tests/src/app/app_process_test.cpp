// The camera application as a user starts it: the whole start-up of Vistorra runs in a child
// process (this program run again as the role "vistorra") under Xvfb, on the test's own machine
// root and data folder. A hook that the child installs when its application object is created
// answers the consent dialog, reports what showed, and walks the windows.
#include <QCheckBox>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include <dlfcn.h>
#include <link.h>

#include <compat/compat.h>
#include <compat/system_folders.h>
#include <compat/window_bridge.h>
#include <compat_qt/bridge.h>

#include "app_config/app_config.h"
#include "app_main.h"
#include "child_process.h"
#include "core/av/video_frame.h"
#include "devhost/host_process.h"
#include "hal/device_profile.h"
#include "layout_check.h"
#include "qtest_main.h"
#include "time_scale.h"
#include "viewmodels/camera_view_model.h"
#include "viewmodels/format_rules.h"
#include "visible_text_check.h"
#include "wait_for_file.h"
#include "xvfb_display.h"

namespace {

// Started before the application object, which connects to it; children inherit DISPLAY.
xvfb_display display;

// ---- the child's side -------------------------------------------------------------------------

// The picture of one camera at one size: "VelkCam_C614_1920x1080".
QString picture_name(const QString &camera, const QSize &size) {
  static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9]+"));
  return QString(camera).replace(unsafe, QStringLiteral("_")) +
         QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
}

// Options of the role, given as key=value arguments.
QMap<QString, QString> child_options;

void write_json(const QString &path, const QJsonObject &object) {
  if (path.isEmpty()) return;
  QFile file(path + QStringLiteral(".part"));
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(QJsonDocument(object).toJson());
  file.close();
  QFile::remove(path);
  QFile::rename(path + QStringLiteral(".part"), path);  // whole or not at all for the waiting parent
}

// Source text -> translation of one language, over every context of the application's and the
// privacy translations.
QHash<QString, QString> translations_of(const QString &language) {
  QHash<QString, QString> out;
  for (const QString &path : {QStringLiteral(VISTORRA_I18N_DIR "/language_%1.ts").arg(language),
                              QStringLiteral(VISTORRA_CONSENT_I18N_DIR "/privacy_policy_%1.ts").arg(language)}) {
    QFile file(path);
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file)) continue;
    const QDomNodeList messages = document.elementsByTagName(QStringLiteral("message"));
    for (int i = 0; i < messages.size(); ++i) {
      const QDomElement m = messages.at(i).toElement();
      out.insert(m.firstChildElement(QStringLiteral("source")).text(),
                 m.firstChildElement(QStringLiteral("translation")).text());
    }
  }
  return out;
}

// Every text a user reads on a window: labels, buttons, tab titles and window titles.
QList<QPair<QString, QString>> visible_texts(QWidget *window) {
  QList<QPair<QString, QString>> out{{window->objectName(), window->windowTitle()}};
  QList<QWidget *> widgets{window};
  widgets += window->findChildren<QWidget *>();
  for (QWidget *widget : widgets) {
    if (!widget->isVisible()) continue;
    if (auto *tabs = qobject_cast<QTabWidget *>(widget))
      for (int i = 0; i < tabs->count(); ++i) out.append({tabs->objectName(), tabs->tabText(i)});
    const QString text = panel_test::visible_text_of(widget);
    if (!text.isEmpty()) out.append({widget->objectName(), text});
  }
  return out;
}

// Texts of the window shown in the source language although the language has a translation,
// and for English any Chinese character at all.
QStringList untranslated_texts(QWidget *window, const QString &language) {
  if (language == QLatin1String("zh_CN")) return {};
  static const QHash<QString, QString> table = translations_of(language);
  static const QRegularExpression han(QStringLiteral("\\p{Han}"));
  QStringList problems;
  for (const auto &[name, text] : visible_texts(window)) {
    const auto it = table.constFind(text);
    if ((it != table.constEnd() && *it != text) || (language == QLatin1String("en") && text.contains(han)))
      problems.append(QStringLiteral("%1/%2: not in %3: %4").arg(window->objectName(), name, language, text));
  }
  return problems;
}

// "objectName: text (needs N px, has M px)" for each visible label that wraps its text and needs
// more height at its width than it has.
QStringList wrapped_texts_that_do_not_fit(QWidget *window) {
  QStringList problems;
  for (const QLabel *label : window->findChildren<QLabel *>()) {
    if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty()) continue;
    const int needed = label->heightForWidth(label->width());
    if (needed > label->height() + 1)
      problems.append(QStringLiteral("%1/%2: %3 (needs %4 px high, has %5 px)")
                          .arg(window->objectName(), label->objectName(), label->text())
                          .arg(needed)
                          .arg(label->height()));
  }
  return problems;
}

// Widgets that draw over others by design: the preview's status icons, recording time and
// exit-full-screen button over the video.
const QList<panel_test::overlap_allowed_s> overlaps_by_design = {
    {QStringLiteral("lblVcamStatus|lblBeautyStatus|lblRecordingBlink|lblRecordTimer|btnExitFullscreen"),
     QStringLiteral("videoSurface|lblErrorText|gl_video_widget|.*VideoWidget.*")},
};

class child_hook : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject *object, QEvent *event) override {
    if (!object->isWidgetType()) return false;
    auto *widget = static_cast<QWidget *>(object);
    if (!widget->isWindow()) return false;
    if (event->type() == QEvent::Show && widget->objectName() == QLatin1String("FrmPrivacyPolicy") && !consent_seen) {
      consent_seen = true;
      report.insert(QStringLiteral("consent_shown"), true);
      write_json(child_options.value(QStringLiteral("report")), report);
      QTimer::singleShot(0, this, [this, widget] { answer_consent(widget); });
    }
    if (event->type() == QEvent::Show && widget->objectName() == QLatin1String("frm_main") && !main_window) {
      main_window = widget;
      QTimer::singleShot(0, this, [this] { on_main_shown(); });
    } else if (widget == main_window && state_set && !activated &&
               (event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange)) {
      QTimer::singleShot(0, this, [this] {
        if (activated || !main_window->isVisible() || main_window->isMinimized()) return;
        activated = true;
        write_json(child_options.value(QStringLiteral("report")) + QStringLiteral(".activated"), report);
      });
    }
    return false;
  }

 private:
  void append(const char *key, const QStringList &problems) {
    QJsonArray list = report.value(QLatin1String(key)).toArray();
    for (const QString &problem : problems)
      if (!list.contains(problem)) list.append(problem);
    report.insert(QLatin1String(key), list);
  }

  // Checks a window as it shows now and saves its picture as `picture` (default: its name).
  void walk(QWidget *window, const QString &picture = {}) {
    const QString language = child_options.value(QStringLiteral("language"));
    append("problems", panel_test::texts_with_missing_glyphs(window) + panel_test::texts_that_do_not_fit(window) +
                           untranslated_texts(window, language));
    append("clipped", wrapped_texts_that_do_not_fit(window));
    append("layout",
           panel_test::overlapping_widgets(window, overlaps_by_design) + panel_test::labels_with_empty_bands(window));
    append("problems", panel_test::texts_with_low_contrast(window));
    append("layout", panel_test::combo_popups_with_light_strips(window, [this](QComboBox *combo, const QImage &list) {
             const QString folder = child_options.value(QStringLiteral("artifacts"));
             if (!folder.isEmpty())
               list.save(folder + QStringLiteral("/popup_") + combo->objectName() + QStringLiteral(".png"));
           }));
    save(window, picture.isEmpty() ? window->objectName() : picture);
  }

  void save(QWidget *widget, const QString &name) {
    const QString folder = child_options.value(QStringLiteral("artifacts"));
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
  }

  // Qt's own dialogs as the windows open them: a message box and the file dialog, in the chosen
  // language and the application's look, with texts that read.
  void walk_qt_dialogs() {
    const QString language = child_options.value(QStringLiteral("language"));
    static const QRegularExpression latin_only(QStringLiteral("^[A-Za-z][A-Za-z .:&]*$"));
    const auto check = [&](QWidget *dialog, const QString &name) {
      dialog->setObjectName(name);
      walk(dialog);
      QStringList problems;
      if (language != QLatin1String("en")) {
        for (const QWidget *widget : dialog->findChildren<const QWidget *>()) {
          const QString text = panel_test::visible_text_of(widget).remove(QLatin1Char('&'));
          if (widget->isVisible() && latin_only.match(text).hasMatch())
            problems.append(QStringLiteral("%1/%2: not in %3: %4").arg(name, widget->objectName(), language, text));
        }
      }
      append("problems", problems);
    };
    QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("frm_firmware_upgrade", "提示"),
                    QCoreApplication::translate("frm_firmware_upgrade", "未检测到已连接的设备。"), QMessageBox::Ok,
                    main_window);
    box.show();
    QCoreApplication::processEvents();
    check(&box, QStringLiteral("message_box"));
    box.close();

    QFileDialog files(main_window, QCoreApplication::translate("frm_firmware_upgrade", "选择固件"),
                      QCoreApplication::applicationDirPath(),
                      QCoreApplication::translate("frm_firmware_upgrade", "固件包 (*.pkg)"));
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.show();
    QCoreApplication::processEvents();
    check(&files, QStringLiteral("file_dialog"));
    files.close();
  }

  // Every page of the settings window, each with its picture.
  void walk_settings(QWidget *settings) {
    for (const char *page : {"navGeneral", "navVideo", "navUpgrade", "navAbout"}) {
      auto *button = settings->findChild<QPushButton *>(QString::fromLatin1(page));
      if (!button) continue;
      button->click();
      QCoreApplication::processEvents();
      walk(settings, settings->objectName() + QLatin1Char('_') + QString::fromLatin1(page).mid(3).toLower());
    }
  }

  void answer_consent(QWidget *dialog) {
    if (child_options.contains(QStringLiteral("language"))) walk(dialog);
    const QString answer = child_options.value(QStringLiteral("consent"));
    if (answer == QLatin1String("accept")) {
      dialog->findChild<QCheckBox *>(QStringLiteral("agreeCheckBox"))->setChecked(true);
      dialog->findChild<QPushButton *>(QStringLiteral("agreeButton"))->click();
    } else if (answer == QLatin1String("decline")) {
      dialog->findChild<QPushButton *>(QStringLiteral("declineButton"))->click();
    }
  }

  void on_main_shown() {
    report.insert(QStringLiteral("main_shown"), true);
    const QRect frame = main_window->frameGeometry();
    const QRect available = main_window->screen()->availableGeometry();
    report.insert(QStringLiteral("main"), QJsonArray{frame.x(), frame.y(), frame.width(), frame.height()});
    report.insert(QStringLiteral("available"),
                  QJsonArray{available.x(), available.y(), available.width(), available.height()});
    report.insert(QStringLiteral("hwnd"),
                  QString::number(reinterpret_cast<quintptr>(compat_qt::window_of(main_window))));
    // The translations the start installed, as the windows will ask them.
    report.insert(QStringLiteral("app_exit"), QCoreApplication::translate("app_tray", "退出程序"));
    report.insert(QStringLiteral("privacy_agree"), QCoreApplication::translate("FrmPrivacyPolicy", "同意并继续"));
    if (child_options.contains(QStringLiteral("language")) || child_options.contains(QStringLiteral("sizes"))) {
      if (child_options.value(QStringLiteral("device")) != QLatin1String("1")) {
        walk_windows();
        return;
      }
      // The device page comes once the first camera is connected, or already came during the show.
      auto *pages = main_window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
      const auto on_device_page = [pages] {
        return pages->currentWidget()->objectName() == QLatin1String("pageDevicesStettings");
      };
      if (!pages) {
        report.insert(QStringLiteral("problems"), QJsonArray{QStringLiteral("the main window has no page stack")});
        finish();
        return;
      }
      if (on_device_page()) {
        walk_device_page();
        return;
      }
      waiting_for_device = true;
      connect(pages, &QStackedWidget::currentChanged, this, [this, on_device_page] {
        if (!waiting_for_device || !on_device_page()) return;
        waiting_for_device = false;
        QTimer::singleShot(0, this, [this] { walk_device_page(); });
      });
      QTimer::singleShot(20000, this, [this] {
        if (!waiting_for_device) return;
        waiting_for_device = false;
        report.insert(QStringLiteral("problems"), QJsonArray{QStringLiteral("the device page did not show")});
        finish();
      });
      return;
    }
    const QString state = child_options.value(QStringLiteral("state"));
    if (state.startsWith(QLatin1String("settings"))) {
      // Another window of this instance in front of the main window.
      main_window->findChild<QPushButton *>(QStringLiteral("btnSettings"))->click();
      main_window->showMinimized();
    }
    if (state == QLatin1String("minimized")) main_window->showMinimized();
    if (state == QLatin1String("hidden")) main_window->hide();
    QTimer::singleShot(0, this, [this] {
      state_set = true;
      finish();
    });
  }

  void walk_device_page() {
    if (child_options.value(QStringLiteral("sizes")) == QLatin1String("1"))
      walk_sizes();
    else
      walk_windows();
  }

  // Every camera of the device list, chosen as a user does, and every entry of its preview's
  // resolution menu: each size must show its picture, which is saved as "<camera>_<W>x<H>".
  void walk_sizes() {
    auto *model = main_window->findChild<camera_view_model *>();
    auto *device_name = main_window->findChild<QLabel *>(QStringLiteral("lblDeviceName"));
    QStringList problems;
    QJsonArray walked;
    for (int index = 0;; ++index) {
      auto *item = main_window->findChild<QPushButton *>(QStringLiteral("devItem_%1").arg(index));
      if (!item || !model || !device_name) break;
      const QString camera = item->text();
      main_window->findChild<QPushButton *>(QStringLiteral("btnSwitch"))->click();
      item->click();  // the list is built again: the button is gone after the click
      if (!QTest::qWaitFor([&] { return model->is_camera_connected() && device_name->text() == camera; },
                           test_support::scaled_ms(15000))) {
        problems.append(QStringLiteral("%1: did not connect").arg(camera));
        continue;
      }
      main_window->findChild<QPushButton *>(QStringLiteral("btnPreview"))->click();
      QWidget *preview = nullptr;
      for (QWidget *window : QApplication::topLevelWidgets())
        if (window->inherits("frm_preview") && window->isVisible()) preview = window;
      auto *menu_button = preview ? preview->findChild<QPushButton *>(QStringLiteral("resBtn")) : nullptr;
      if (!menu_button) {
        problems.append(QStringLiteral("%1: the preview did not open").arg(camera));
        continue;
      }
      // As a user, who picks a size once the camera's picture shows.
      if (!shows_size(model, preview, menu_button, {}, [] {})) {
        problems.append(QStringLiteral("%1: the preview showed no picture at %2").arg(camera, menu_button->text()));
        continue;
      }
      const QStringList entries = choose_menu_entry(menu_button, -1);
      if (entries.isEmpty()) problems.append(QStringLiteral("%1: the resolution menu is empty").arg(camera));
      for (int entry = 0; entry < entries.size(); ++entry) {
        const QString text = entries.at(entry);
        const std::optional<QSize> size = viewmodels::parse_resolution_text(text);
        if (!size) {
          problems.append(QStringLiteral("%1: the menu entry \"%2\" is no size").arg(camera, text));
          continue;
        }
        if (!shows_size(model, preview, menu_button, text, [&] { choose_menu_entry(menu_button, entry); })) {
          problems.append(QStringLiteral("%1 %2: no picture at that size (the button reads \"%3\")")
                              .arg(camera, text, menu_button->text()));
          continue;
        }
        save(preview, picture_name(camera, *size));
        walked.append(QStringLiteral("%1 %2").arg(camera, text));
      }
    }
    if (walked.isEmpty()) problems.append(QStringLiteral("no camera and size was walked"));
    report.insert(QStringLiteral("walked"), walked);
    append("problems", problems);
    finish();
  }

  // Does `act`, then waits until the preview shows the size its resolution button reads (which
  // must be `wanted` unless that is empty): three frames of that size in a row after `act`, and
  // a picture at that aspect.
  bool shows_size(camera_view_model *model, QWidget *preview, QPushButton *menu_button, const QString &wanted,
                  const std::function<void()> &act) {
    const auto size_read = [menu_button] { return viewmodels::parse_resolution_text(menu_button->text()); };
    int frames_at_size = 0;
    const QMetaObject::Connection counting = connect(model, &camera_view_model::preview_frame_ready, this, [&] {
      const core::av::video_frame_s frame = model->latest_frame();
      frames_at_size = size_read() == QSize(frame.width, frame.height) ? frames_at_size + 1 : 0;
    });
    act();
    const bool shown = QTest::qWaitFor(
        [&] {
          const std::optional<QSize> size = size_read();
          return size && (wanted.isEmpty() || menu_button->text() == wanted) && frames_at_size >= 3 &&
                 shows_picture(preview, *size);
        },
        test_support::scaled_ms(15000));
    disconnect(counting);
    return shown;
  }

  // Opens the button's menu and, from inside its loop, chooses the entry `index` by the keyboard
  // (none for a negative index); the texts of its entries.
  QStringList choose_menu_entry(QPushButton *button, int index) {
    QStringList texts;
    QTimer::singleShot(0, this, [&texts, index] {
      auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
      if (!menu) return;
      const QList<QAction *> actions = menu->actions();
      for (const QAction *action : actions) texts.append(action->text());
      if (index < 0 || index >= actions.size()) {
        menu->close();
        return;
      }
      menu->setActiveAction(actions.at(index));
      QTest::keyClick(menu, Qt::Key_Return);
    });
    button->click();
    return texts;
  }

  // The preview's video area has the size's aspect and shows a picture, not a plain colour.
  static bool shows_picture(QWidget *preview, const QSize &size) {
    auto *surface = preview->findChild<QWidget *>(QStringLiteral("videoSurface"));
    if (!surface || surface->height() < 1) return false;
    const double shown = static_cast<double>(surface->width()) / surface->height();
    const double wanted = static_cast<double>(size.width()) / size.height();
    if (std::abs(shown / wanted - 1.0) > 0.02) return false;
    const QImage picture = preview->grab(QRect(surface->mapTo(preview, QPoint(0, 0)), surface->size())).toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 4)
      for (int x = 0; x < picture.width(); x += 4) colours.insert(picture.pixel(x, y));
    return colours.size() >= 16;
  }

  // Opens every section of the feature column, the settings and the connection help, then walks
  // every window.
  void walk_windows() {
    if (child_options.value(QStringLiteral("device")) == QLatin1String("1")) {
      for (const char *header : {"btnImgParam", "btnFocus", "btnExposure", "btnWhiteBalance", "btnImageParams",
                                 "btnMoreSetting", "btnPtz", "btnPtzSetting", "btnPresetPoint", "btnCamAi",
                                 "btnGesture", "btnTrack", "btnBeauty", "btnEyeContact", "btnBgReplace"})
        if (auto *b = main_window->findChild<QPushButton *>(QString::fromLatin1(header)); b && b->isVisible())
          b->click();
    } else {
      // Only the start page offers the connection help.
      if (auto *b = main_window->findChild<QPushButton *>(QStringLiteral("btnConnectHelp"))) b->click();
    }
    if (auto *b = main_window->findChild<QPushButton *>(QStringLiteral("btnSettings"))) b->click();
    QTimer::singleShot(0, this, [this] {
      for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->objectName().isEmpty() || window->inherits("QMenu")) continue;
        if (window->objectName() == QLatin1String("frm_settings"))
          walk_settings(window);
        else
          walk(window);
      }
      // The whole feature column, also what is scrolled out of sight.
      if (auto *column = main_window->findChild<QWidget *>(QStringLiteral("scrollContent")))
        save(column, QStringLiteral("frm_main_panels"));
      walk_qt_dialogs();
      finish();
    });
  }

  void finish() {
    write_json(child_options.value(QStringLiteral("report")), report);
    const QString stop = child_options.value(QStringLiteral("stop"));
    if (stop.isEmpty()) {
      QCoreApplication::quit();
      return;
    }
    auto *watcher = new QFileSystemWatcher({QFileInfo(stop).absolutePath()}, this);
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, [stop] {
      if (QFile::exists(stop)) QCoreApplication::quit();
    });
    if (QFile::exists(stop)) QCoreApplication::quit();
  }

  QJsonObject report{{QStringLiteral("consent_shown"), false}, {QStringLiteral("main_shown"), false}};
  bool consent_seen = false;
  bool state_set = false;
  bool activated = false;
  bool waiting_for_device = false;
  QWidget *main_window = nullptr;
};

#if defined(__SANITIZE_ADDRESS__)
// Mesa unloads its driver when the application closes its display, before LeakSanitizer looks at
// what is left; the blocks that only the driver's own variables point at (two stay from a frame's
// swap) would then be reported as leaks. Made permanent while the application quits, the loaded
// driver keeps them in sight.
void keep_gl_drivers_loaded() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *found) {
        if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so"))
          static_cast<std::vector<std::string> *>(found)->push_back(info->dlpi_name);
        return 0;
      },
      &drivers);
  for (const std::string &driver : drivers) dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
#endif

void install_child_hook() {
  QCoreApplication::instance()->installEventFilter(new child_hook(QCoreApplication::instance()));
#if defined(__SANITIZE_ADDRESS__)
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, keep_gl_drivers_loaded);
#endif
}

// ---- the test's side --------------------------------------------------------------------------

QJsonObject read_json(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

// The texts of a list in a report.
QStringList texts_of(const QJsonObject &report, const char *key) {
  QStringList texts;
  for (const QJsonValue &value : report.value(QLatin1String(key)).toArray()) texts.append(value.toString());
  return texts;
}

QString read_text(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString run_value() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return {};
  char16_t buffer[1024] = {};
  DWORD size = sizeof buffer - sizeof(char16_t);
  DWORD type = 0;
  const LONG status = RegQueryValueExW(key, u"VelkClient", nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? QString::fromUtf16(buffer) : QString();
}

}  // namespace

CHILD_ROLE(vistorra) {
  for (const std::string &arg : args) {
    const QString text = QString::fromStdString(arg);
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    child_options.insert(text.left(equals), text.mid(equals + 1));
  }
  qAddPreRoutine(install_child_hook);
  static char name[] = "Vistorra.exe";
  static char *argv[] = {name, nullptr};
  int argc = 1;
  return run_vistorra(argc, argv);
}

// Environment variables of the children started while it lives; the earlier values come back with
// its end.
class child_environment {
 public:
  child_environment() = default;
  child_environment(const child_environment &) = delete;
  child_environment &operator=(const child_environment &) = delete;
  ~child_environment() {
    for (auto it = saved_.crbegin(); it != saved_.crend(); ++it)
      it->second ? qputenv(it->first, *it->second) : qunsetenv(it->first);
  }
  void set(const char *name, const QByteArray &value) {
    saved_.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
    qputenv(name, value);
  }
  void append_option(const char *name, const QByteArray &option) {
    const QByteArray options = qgetenv(name);
    set(name, options.isEmpty() ? option : options + ':' + option);
  }

 private:
  QList<QPair<const char *, std::optional<QByteArray>>> saved_;
};

#if defined(__SANITIZE_ADDRESS__)
// A child that opens and closes many captures keeps leak detection with full stacks, so that a
// suppression can name the library a leak comes from: FFmpeg 5.1's lavfi input leaves the picture
// its video output had peeked (and the buffer pool behind it) allocated when an input with sound is
// closed, and with frame pointers alone those stacks end in av_malloc. Full stacks would deadlock
// llvmpipe, which registers its generated code with the unwinder under the lock that unwinding an
// allocation made there waits for, so the child draws with softpipe (whose driver the child keeps
// loaded to the end: keep_gl_drivers_loaded). False when the suppressions could not be written.
bool keep_leak_detection_with_full_stacks(child_environment &environment, const QString &suppressions) {
  QFile shared(QStringLiteral(LSAN_SUPPRESSIONS));
  QFile file(suppressions);
  if (!shared.open(QIODevice::ReadOnly) || !file.open(QIODevice::WriteOnly)) return false;
  if (file.write(shared.readAll()) < 0 || !file.flush()) return false;
  environment.append_option("ASAN_OPTIONS", "detect_leaks=1:fast_unwind_on_malloc=0");
  environment.append_option("LSAN_OPTIONS", "suppressions=" + suppressions.toLocal8Bit());
  environment.set("GALLIUM_DRIVER", "softpipe");
  environment.set("DRAW_USE_LLVM", "0");
  return true;
}
#endif

// This machine's temporary folder, which holds the single-instance guard's key file.
QString machine_temp_folder() {
  char folder[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathA(sizeof folder, folder);
  return length && length <= MAX_PATH ? QDir::cleanPath(QString::fromStdString(compat::host_path(folder))) : QString();
}

class app_process_test : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> work;

  QString path(const QString &name) const { return work->filePath(name); }
  QString data_folder() const { return path(QStringLiteral("data/VelkClient")); }
  QString program_log() const {
    const QStringList logs =
        QDir(data_folder() + QStringLiteral("/logs")).entryList({QStringLiteral("VelkClient*.log")});
    return logs.isEmpty() ? QString() : read_text(data_folder() + QStringLiteral("/logs/") + logs.first());
  }
  QString config() const { return read_text(data_folder() + QStringLiteral("/config.ini")); }
  void write_config(const QString &text) {
    QDir().mkpath(data_folder());
    QFile file(data_folder() + QStringLiteral("/config.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
  }
  static QString accepted_keys() {
    return QStringLiteral("[privacy]\naccepted_version=2026-09-24\n[license]\naccepted_version=2026-09-30\n");
  }

 private slots:
  void initTestCase() {
    if (!display.error().isEmpty()) QSKIP(qPrintable(display.error()));
  }
  void init() {
    work = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toLocal8Bit());
  }

  void a_first_start_asks_for_consent_then_shows_the_main_window_and_a_second_start_does_not_ask() {
    const QString report = path(QStringLiteral("report.json"));
    QCOMPARE(test_support::run_child("vistorra", {"consent=accept", "report=" + report.toStdString()}), 0);
    QJsonObject shown = read_json(report);
    QVERIFY(shown.value(QStringLiteral("consent_shown")).toBool());
    QVERIFY(shown.value(QStringLiteral("main_shown")).toBool());
    QVERIFY(config().contains(QStringLiteral("accepted_version=2026-09-24")));
    QVERIFY(config().contains(QStringLiteral("accepted_version=2026-09-30")));

    // 360 x 650 against the right edge of the work area, vertically centred.
    const QJsonArray main = shown.value(QStringLiteral("main")).toArray();
    const QJsonArray available = shown.value(QStringLiteral("available")).toArray();
    QCOMPARE(main[2].toInt(), 360);
    QCOMPARE(main[3].toInt(), 650);
    QCOMPARE(main[0].toInt() + main[2].toInt(), available[0].toInt() + available[2].toInt());
    QVERIFY(std::abs(main[1].toInt() - (available[1].toInt() + (available[3].toInt() - 650) / 2)) <= 1);

    const QString run = run_value();
    QVERIFY2(run.startsWith(QLatin1Char('"')) && run.endsWith(QStringLiteral("app_process_tests\"")), qPrintable(run));
    const QString log = program_log();
    for (const char *line : {"Auto start enabled: ", "Software version: 1.0.1, build date: ", "Application started",
                             "Application initialized successfully", "Application exited"})
      QVERIFY2(log.contains(QString::fromLatin1(line)), line);
    QVERIFY(QRegularExpression(QStringLiteral("build date: [A-Z][a-z]{2} [ 0-9]\\d \\d{4} \\d\\d:\\d\\d:\\d\\d"))
                .match(log)
                .hasMatch());

    QFile::remove(report);
    QCOMPARE(test_support::run_child("vistorra", {"consent=accept", "report=" + report.toStdString()}), 0);
    shown = read_json(report);
    QVERIFY(!shown.value(QStringLiteral("consent_shown")).toBool());
    QVERIFY(shown.value(QStringLiteral("main_shown")).toBool());
  }

  void with_auto_start_off_a_start_removes_the_run_value() {
    write_config(accepted_keys());
    const QString report = path(QStringLiteral("report.json"));
    QCOMPARE(test_support::run_child("vistorra", {"report=" + report.toStdString()}), 0);
    QVERIFY(!run_value().isEmpty());  // absent setting: registered
    app_config::set_value(QStringLiteral("general/autoStart"), false);
    QCOMPARE(test_support::run_child("vistorra", {"report=" + report.toStdString()}), 0);
    QVERIFY(run_value().isEmpty());
    QVERIFY(program_log().contains(QStringLiteral("Auto start disabled")));
  }

  // A settings file that is no INI file: the program starts as on a first run, with every
  // default, and its log names the file it could not read.
  void a_settings_file_that_cannot_be_read_is_named_in_the_log_and_the_defaults_are_used() {
    QDir().mkpath(data_folder());
    QFile file(data_folder() + QStringLiteral("/config.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\x00\x01\xff\xfe[general\ncloseMode\x00", 18));
    file.close();
    const QString report = path(QStringLiteral("report.json"));
    QCOMPARE(test_support::run_child("vistorra", {"consent=accept", "report=" + report.toStdString()}), 0);
    const QJsonObject shown = read_json(report);
    QVERIFY(shown.value(QStringLiteral("consent_shown")).toBool());
    QVERIFY(shown.value(QStringLiteral("main_shown")).toBool());
    const QString line =
        QStringLiteral("app_config: %1/config.ini cannot be read (format error), the defaults are used")
            .arg(data_folder());
    QVERIFY2(program_log().contains(line), qPrintable(program_log()));
  }

  void declining_consent_exits_with_0_and_starts_nothing() {
    const QString report = path(QStringLiteral("report.json"));
    write_config(QStringLiteral("[privacy]\naccepted_version=2026-09-24\n"));
    QCOMPARE(test_support::run_child("vistorra", {"consent=decline", "report=" + report.toStdString()}), 0);
    const QJsonObject shown = read_json(report);
    QVERIFY(shown.value(QStringLiteral("consent_shown")).toBool());
    QVERIFY(!shown.value(QStringLiteral("main_shown")).toBool());
    QVERIFY(!config().contains(QStringLiteral("2026-09-30")));
    QVERIFY(!program_log().contains(QStringLiteral("Software version")));
  }

  // The program itself (Vistorra.exe, not this program in its role): its first window needs
  // neither FFmpeg nor the effects library, which it loads when it first uses them.
  void the_program_shows_its_main_window_without_loading_ffmpeg_or_the_effects_library() {
    write_config(accepted_keys());
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(VISTORRA_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    QByteArray output;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                   output += program.readAll();
                   return output.contains("Application initialized successfully");
                 },
                 20000),
             output.right(2000).constData());
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromLocal8Bit(maps.readAll());
    program.terminate();
    program.waitForFinished(10000);
    for (const char *library : {"libavformat", "libavcodec", "libavdevice", "libswscale", "libgpupixel", "libopencv"})
      QVERIFY2(!mapped.contains(QLatin1String(library)), library);
    QVERIFY2(mapped.contains(QStringLiteral("libQt6Widgets")), "the maps of the program were read");
  }

  // An instance ended from outside can leave its shared-memory segment behind; once its key file
  // is gone too (the machine's temporary folder cleared), a new key file can carry the same key.
  // The next start must still come up as the instance, not take itself for a second start.
  void a_start_after_an_instance_ended_from_outside_shows_its_main_window() {
    write_config(accepted_keys());
    QProcess ended;
    ended.setProcessChannelMode(QProcess::MergedChannels);
    ended.start(QStringLiteral(VISTORRA_PROGRAM), {});
    QVERIFY(ended.waitForStarted());
    QByteArray output;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                   output += ended.readAll();
                   return output.contains("Application initialized successfully");
                 },
                 20000),
             (output.right(2000) + "\nstate " + QByteArray::number(ended.state()) + " exit " +
              QByteArray::number(ended.exitCode()) + "\nlog:\n" + program_log().toUtf8())
                 .constData());
    ended.terminate();
    ended.waitForFinished(10000);

    // The next session: a new data folder, the last one gone, and the temporary folder cleared.
    work.reset();
    init();
    const QString temp_folder = machine_temp_folder();
    QVERIFY(temp_folder.endsWith(QStringLiteral("/Temp")));
    QVERIFY(QDir(temp_folder).removeRecursively());
    write_config(accepted_keys());
    const QString report = path(QStringLiteral("report.json"));
    const pid_t instance = test_support::spawn_child(
        "vistorra", {"report=" + report.toStdString(), "stop=" + path(QStringLiteral("stop")).toStdString()});
    QVERIFY(test_support::wait_for_file(report.toStdString(), 30000));
    QFile(path(QStringLiteral("stop"))).open(QIODevice::WriteOnly);
    QCOMPARE(test_support::wait_child(instance), 0);
  }

  void a_second_start_brings_the_running_main_window_to_the_front_and_exits_with_0_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("minimized") << QStringLiteral("minimized");
    QTest::newRow("hidden to the tray") << QStringLiteral("hidden");
    QTest::newRow("minimized behind the settings window") << QStringLiteral("settings");
  }
  void a_second_start_brings_the_running_main_window_to_the_front_and_exits_with_0() {
    QFETCH(QString, state);
    write_config(accepted_keys());
    const QString report = path(QStringLiteral("first.json")), stop = path(QStringLiteral("stop"));
    const pid_t first = test_support::spawn_child(
        "vistorra", {"report=" + report.toStdString(), "stop=" + stop.toStdString(), "state=" + state.toStdString()});
    QVERIFY(test_support::wait_for_file(report.toStdString(), 30000));
    const HWND main_window =
        reinterpret_cast<HWND>(read_json(report).value(QStringLiteral("hwnd")).toString().toULongLong());
    compat_window_record before{};
    QVERIFY(compat_window_get_record(main_window, &before));
    QVERIFY(state == QLatin1String("hidden") ? (before.style & WS_VISIBLE) == 0 : (before.style & WS_MINIMIZE) != 0);
    QVERIFY(!before.foreground);

    QCOMPARE(test_support::run_child("vistorra", {}), 0);
    QVERIFY(test_support::wait_for_file((report + QStringLiteral(".activated")).toStdString(), 10000));
    compat_window_record after{};
    QVERIFY(compat_window_get_record(main_window, &after));
    QVERIFY(after.foreground);
    QVERIFY(after.flash_count >= 1);
    QVERIFY(after.style & WS_VISIBLE);
    QVERIFY(!(after.style & WS_MINIMIZE));

    QFile(stop).open(QIODevice::WriteOnly);
    QCOMPARE(test_support::wait_child(first), 0);
    const QString log = program_log();
    QCOMPARE(log.count(QStringLiteral("Application started")), 1);  // the second start logged nothing
    QVERIFY(log.contains(QStringLiteral("Activated by a second start")));
  }

  // Two machines on one host, as two runs side by side that share the host's temporary folder:
  // while the first machine's program runs, a start on the second machine shows its own main
  // window, and a second start there brings that window forward, not the first machine's.
  void a_start_on_another_machine_of_the_host_shows_its_own_main_window() {
    write_config(accepted_keys());
    const QString first_report = path(QStringLiteral("first.json")), first_stop = path(QStringLiteral("first.stop"));
    const QString other_report = path(QStringLiteral("other.json")), other_stop = path(QStringLiteral("other.stop"));
    pid_t first = -1, other = -1;
    // A failed check leaves neither instance running into the next test.
    const auto end_both = qScopeGuard([&] {
      QFile(first_stop).open(QIODevice::WriteOnly);
      QFile(other_stop).open(QIODevice::WriteOnly);
      test_support::wait_child(first);
      test_support::wait_child(other);
    });
    first = test_support::spawn_child(
        "vistorra", {"report=" + first_report.toStdString(), "stop=" + first_stop.toStdString(), "state=minimized"});
    QVERIFY(test_support::wait_for_file(first_report.toStdString(), 30000));
    {
      child_environment environment;
      environment.set("COMPAT_ROOT", path(QStringLiteral("other_machine")).toLocal8Bit());
      environment.set("XDG_DATA_HOME", path(QStringLiteral("other_data")).toLocal8Bit());
      QDir().mkpath(path(QStringLiteral("other_machine")));
      QDir().mkpath(path(QStringLiteral("other_data/VelkClient")));
      QFile config(path(QStringLiteral("other_data/VelkClient/config.ini")));
      QVERIFY(config.open(QIODevice::WriteOnly));
      config.write(accepted_keys().toUtf8());
      config.close();
      other = test_support::spawn_child(
          "vistorra", {"report=" + other_report.toStdString(), "stop=" + other_stop.toStdString(), "state=minimized"});
      if (!test_support::wait_for_file(other_report.toStdString(), 30000)) {
        const int code = test_support::wait_child(std::exchange(other, -1), 1000);
        QFAIL(qPrintable(QStringLiteral("the other machine's start ended with %1 without a window").arg(code)));
      }
      QCOMPARE(test_support::run_child("vistorra", {}), 0);
      QVERIFY(test_support::wait_for_file((other_report + QStringLiteral(".activated")).toStdString(), 10000));
    }
    QVERIFY(!QFile::exists(first_report + QStringLiteral(".activated")));

    QFile(other_stop).open(QIODevice::WriteOnly);
    QFile(first_stop).open(QIODevice::WriteOnly);
    QCOMPARE(test_support::wait_child(std::exchange(other, -1)), 0);
    QCOMPARE(test_support::wait_child(std::exchange(first, -1)), 0);
    QCOMPARE(program_log().count(QStringLiteral("Application started")), 1);
  }

  void without_a_stored_language_the_system_locale_chooses_both_translations_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("app_exit");
    QTest::addColumn<QString>("privacy_agree");
    QTest::newRow("zh_HK") << QStringLiteral("zh_HK") << QStringLiteral("退出程式") << QStringLiteral("同意並繼續");
    QTest::newRow("zh_MO: application zh_CN, privacy zh_TW")
        << QStringLiteral("zh_MO") << QStringLiteral("退出程序") << QStringLiteral("同意並繼續");
    QTest::newRow("en_GB") << QStringLiteral("en_GB") << QStringLiteral("Exit") << QStringLiteral("Agree and Continue");
    QTest::newRow("de_DE") << QStringLiteral("de_DE") << QStringLiteral("退出程序") << QStringLiteral("同意并继续");
  }
  void without_a_stored_language_the_system_locale_chooses_both_translations() {
    QFETCH(QString, locale);
    QFETCH(QString, app_exit);
    QFETCH(QString, privacy_agree);
    write_config(accepted_keys());
    const QString report = path(QStringLiteral("locale.json"));
    int code = -1;
    {
      child_environment environment;
      for (const char *name : {"LC_ALL", "LANG"})
        environment.set(name, (locale + QStringLiteral(".UTF-8")).toLocal8Bit());
      code = test_support::run_child("vistorra", {"report=" + report.toStdString()});
    }
    QCOMPARE(code, 0);
    const QJsonObject shown = read_json(report);
    QCOMPARE(shown.value(QStringLiteral("app_exit")).toString(), app_exit);
    QCOMPARE(shown.value(QStringLiteral("privacy_agree")).toString(), privacy_agree);
  }

  void every_window_shows_in_the_chosen_language_with_every_text_drawable_and_fitting_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("camera");
    for (const char *language : {"zh_CN", "zh_TW", "en"})
      for (int dpi : {96, 144})
        for (bool camera : {false, true})
          QTest::addRow("%s at %d dpi, %s", language, dpi, camera ? "device page" : "start page")
              << QString::fromLatin1(language) << dpi << camera;
  }
  void every_window_shows_in_the_chosen_language_with_every_text_drawable_and_fitting() {
    QFETCH(QString, language);
    QFETCH(int, dpi);
    QFETCH(bool, camera);
    devhost::host_process host;
    if (camera) {
      std::string error;
      QVERIFY2(host.start(test_support::program_folder(), DEVHOST_SAMPLE_SCENARIO, error), error.c_str());
    }
    app_config::set_value(QStringLiteral("general/language"), language);  // as the settings window writes it
    const QString report = path(QStringLiteral("walk.json"));
    const QString artifacts =
        QStringLiteral(APP_TEST_ARTIFACTS "/%1_%2dpi%3").arg(language).arg(dpi).arg(camera ? "_device" : "");
    qputenv("QT_FONT_DPI", QByteArray::number(dpi));
    // Drawing and walking every window is the slowest start: its deadline grows with the
    // sanitizers' time scale.
    const int code = test_support::run_child(
        "vistorra",
        {"consent=accept", "report=" + report.toStdString(), "language=" + language.toStdString(),
         "artifacts=" + artifacts.toStdString(), camera ? "device=1" : "device=0"},
        test_support::scaled_ms(20000));
    qunsetenv("QT_FONT_DPI");
    QCOMPARE(code, 0);
    const QJsonObject shown = read_json(report);
    QVERIFY(shown.value(QStringLiteral("consent_shown")).toBool());
    QVERIFY(shown.value(QStringLiteral("main_shown")).toBool());
    const QStringList problems = texts_of(shown, "problems");
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    const QStringList clipped = texts_of(shown, "clipped");
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
    const QStringList layout = texts_of(shown, "layout");
    for (const QString &problem : layout) qWarning("layout: %s", qPrintable(problem));
    QVERIFY2(layout.isEmpty(), "widgets overlap, labels leave empty bands or pop-up lists light strips (listed above)");
    for (const char *window : {"FrmPrivacyPolicy", "frm_main", "frm_settings_general", "frm_settings_about",
                               "message_box", "file_dialog", camera ? "frm_main_panels" : "frm_con_help"})
      QVERIFY2(QFile::exists(artifacts + QLatin1Char('/') + QLatin1String(window) + QStringLiteral(".png")), window);
  }

  // Every camera of the sample scenario that the application supports (the other maker's camera
  // is not listed), chosen from the device list, at every size of its preview's resolution menu:
  // the preview shows the picture at that size. The preview offers the sizes of the MJPG and H.264
  // formats. A heap overrun once came only at the D473's portrait size.
  void every_camera_shows_its_preview_at_every_size_of_its_resolution_menu() {
    QStringList expected;
    for (const QJsonValue &value :
         read_json(QStringLiteral(DEVHOST_SAMPLE_SCENARIO)).value(QStringLiteral("cameras")).toArray()) {
      const QJsonObject camera = value.toObject();
      if (!hal::is_known_model_path(camera.value(QStringLiteral("path")).toString())) continue;
      for (const QJsonValue &format : camera.value(QStringLiteral("formats")).toArray()) {
        const QString subtype = format[QStringLiteral("subtype")].toString();
        if (subtype != QLatin1String("MJPG") && subtype != QLatin1String("H264")) continue;
        const QString name =
            picture_name(camera.value(QStringLiteral("name")).toString(),
                         QSize(format[QStringLiteral("width")].toInt(), format[QStringLiteral("height")].toInt()));
        if (!expected.contains(name)) expected.append(name);
      }
    }
    QVERIFY(expected.contains(QStringLiteral("VelkCam_D473_1080x1920")));
    devhost::host_process host;
    std::string error;
    QVERIFY2(host.start(test_support::program_folder(), DEVHOST_SAMPLE_SCENARIO, error), error.c_str());
    write_config(accepted_keys());
    const QString report = path(QStringLiteral("sizes.json"));
    const QString artifacts = QStringLiteral(APP_TEST_ARTIFACTS "/sizes");
    QDir(artifacts).removeRecursively();  // only this run's pictures count
    int code = -1;
    {
      child_environment environment;
#if defined(__SANITIZE_ADDRESS__)
      QVERIFY(keep_leak_detection_with_full_stacks(environment, path(QStringLiteral("lsan_suppressions.txt"))));
#endif
      code = test_support::run_child(
          "vistorra", {"report=" + report.toStdString(), "sizes=1", "device=1", "artifacts=" + artifacts.toStdString()},
          test_support::scaled_ms(90000));
    }
    QCOMPARE(code, 0);
    const QJsonObject shown = read_json(report);
    const QStringList problems = texts_of(shown, "problems");
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    const QStringList walked = texts_of(shown, "walked");
    QVERIFY2(walked.size() == expected.size(), qPrintable(walked.join(QLatin1Char('\n'))));
    for (const QString &name : expected)
      QVERIFY2(QFile::exists(artifacts + QLatin1Char('/') + name + QStringLiteral(".png")), qPrintable(name));
  }
};

SUITE_QTEST_MAIN(app_process_test)
#include "app_process_test.moc"
