// The camera's standard UVC controls through its DirectShow capture filter: image controls
// through IAMVideoProcAmp, camera controls through IAMCameraControl, mapped by the control table.
// No value is cached: every query goes to the device. Belongs to the thread that created it,
// whose COM apartment it keeps entered for its lifetime.
#pragma once

#include <dshow.h>

#include "com_guards.h"
#include "hal/uvc_control_i.h"

namespace win_dshow {

class win_uvc_control final : public hal::uvc_control_i {
 public:
  win_uvc_control();
  ~win_uvc_control() override;
  win_uvc_control(const win_uvc_control &) = delete;
  win_uvc_control &operator=(const win_uvc_control &) = delete;

  bool open(const QString &path_or_name) override;
  bool open_by_path_or_name(const QString &friendly_name, const QString &device_path) override;
  void close() override;
  bool is_open() const override;
  QString device_path() const override;
  QString friendly_name() const override;

  QList<hal::uvc_control_info_s> list_controls() override;
  bool set_value(hal::uvc_control_code_e code, int value, bool automatic) override;
  std::optional<int> get_value(hal::uvc_control_code_e code) override;
  bool query_control(hal::uvc_control_info_s &info) override;
  bool restore_default(const hal::uvc_control_info_s &info) override;
  bool reset_to_defaults() override;

  IBaseFilter *native_filter() const override;

 private:
  // Range query: fills range, default and capabilities; on failure the record keeps its
  // contents and the result is its previous `supported`.
  bool query_range(hal::uvc_control_info_s &info) const;
  // Value query of a record that the range query marked supported.
  bool query_value(hal::uvc_control_info_s &info) const;

  win_com::com_apartment apartment_;
  win_com::com_ptr<IBaseFilter> filter_;
  QString device_path_;
  QString friendly_name_;
};

}  // namespace win_dshow
