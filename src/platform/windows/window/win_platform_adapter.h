// The Windows implementation of the platform adapter.
#pragma once

#include <QHash>
#include <QSharedMemory>

#include <optional>

#include <windows.h>

#include "platform/platform_adapter_i.h"

namespace platform {

class win_platform_adapter final : public platform_adapter_i {
 public:
  // Key of the single-instance guard; the segment holds the running instance's process id.
  static constexpr const char *single_instance_key = "VelkClient.Vistorra.SingleInstance";
  // Title of the main window, the second way to find a running instance.
  static constexpr const char16_t *main_window_title = u"弥瑟岚控台";

  win_platform_adapter() = default;
  ~win_platform_adapter() override;
  win_platform_adapter(const win_platform_adapter &) = delete;
  win_platform_adapter &operator=(const win_platform_adapter &) = delete;

  void apply_frameless_style(QWidget *widget) override;
  void set_resize_edges(QWidget *widget, bool left, bool top, bool right, bool bottom) override;
  bool handle_native_event(QWidget *widget, const QByteArray &event_type, void *message, qintptr *result) override;
  void apply_rounded_corners(QWidget *widget) override;
  Qt::WindowFlags preview_window_flags() const override;
  Qt::WindowFlags main_window_flags() const override;
  Qt::WindowFlags auxiliary_window_flags() const override;
  void prepare_native_window(QWidget *widget) override;
  int logical_to_device_pixels(int value, QScreen *screen) const override;
  int device_to_logical_pixels(int value, QScreen *screen) const override;
  void install_crash_handler() override;
  void set_app_user_model_id(const QString &id) override;
  QIcon window_icon(const QIcon &icon) const override;
  bool clip_cursor_to_widget(QWidget *widget) override;
  void release_cursor_clip() override;
  bool acquire_single_instance() override;
  void release_single_instance() override;
  void activate_running_instance() override;
  void set_auto_start(bool enabled) override;

  // The process id that the running instance of this machine wrote into the guard; 0 when no
  // instance runs or it has not written it yet.
  static DWORD running_instance_process();

 private:
  bool on_calc_size(QWidget *widget, const MSG &msg, qintptr *result);
  bool on_min_max_info(QWidget *widget, const MSG &msg, qintptr *result);
  bool on_hit_test(QWidget *widget, const MSG &msg, qintptr *result);
  bool create_instance_segment();

  QHash<QWidget *, resize_edges_s> resize_edges_;
  // The guard while this process is the instance.
  std::optional<QSharedMemory> single_instance_;
  // Held by the running instance for its whole life. The platform drops it when the process
  // ends in any way, so a guard segment without a holder is one a crashed instance left behind.
  HANDLE instance_mark_ = nullptr;
};

}  // namespace platform
