#include "app_main.h"

#include <QApplication>
#include <QIcon>
#include <QSurfaceFormat>

#include "app_config/app_config.h"
#include "app_look.h"
#include "app_startup.h"
#include "frm_main.h"
#include "instance_activation.h"
#include "logger/logger.h"
#include "logger/qt_message_log.h"
#include "platform/platform_adapter_i.h"
#include "platform/windows/controls/win_hal_registration.h"
#include "privacy_consent.h"
#include "register_resources.h"
#include "register_translations.h"

int run_vistorra(int argc, char **argv) {
  platform::platform_adapter_i *adapter = platform::platform_adapter();
  adapter->install_crash_handler();
  adapter->set_app_user_model_id(QStringLiteral("VelkClient.Vistorra"));
  win_dshow::register_windows_hal();

  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QSurfaceFormat format;
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  QSurfaceFormat::setDefaultFormat(format);

  QApplication app(argc, argv);
  qInstallMessageHandler(qt_message_handler);

  if (!adapter->acquire_single_instance()) {
    adapter->activate_running_instance();
    instance_activation::notify_running_instance();
    return 0;
  }

  register_application_resources();
  register_translation_resources();
  QCoreApplication::setApplicationName(QStringLiteral("VelkClient"));
  QCoreApplication::setOrganizationName(QStringLiteral("VelkClient"));
  init_logging();
  check_settings_file();
  init_global_font(app);
  app_look::install(app);
  adapter->set_auto_start(app_config::value(QStringLiteral("general/autoStart"), true).toBool());
  install_app_translator();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/resources/velk_logo.png")));
  install_privacy_translator(&app);
  if (!check_privacy_consent(nullptr)) {
    adapter->release_single_instance();
    return 0;
  }

  LOGGER_INFO("Software version: {}, build date: {} {}", app_startup::program_version, __DATE__, __TIME__);
  LOGGER_INFO("Application started");
  frm_main window;
  window.show();
  // A second start asks this instance to bring the main window to the front.
  instance_activation::activation_filter activation(&window);
  app.installNativeEventFilter(&activation);
  LOGGER_INFO("Application initialized successfully");

  const int exit_code = QApplication::exec();
  adapter->release_single_instance();
  LOGGER_INFO("Application exited");
  return exit_code;
}
