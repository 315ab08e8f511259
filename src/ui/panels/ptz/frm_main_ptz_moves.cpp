// Moving the camera: pad clicks and long presses, map drags, the zoom slider, speed and the two
// switches, and the camera's answers.
#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>

#include "focus_slider.h"
#include "frm_main_ptz.h"
#include "gauge_cloud.h"
#include "gauge_ptz_map.h"
#include "logger/logger.h"
#include "ui_frm_main_ptz.h"
#include "viewmodels/camera_view_model.h"

namespace {

using code_e = hal::uvc_control_code_e;

// The order of these values matters: start_xu_ptz accepts positions from bottom to right with one
// range test, so bottom must stay the lowest and right the highest of the four directions.
constexpr int pos_bottom = GaugeCloud::position_bottom;
constexpr int pos_left = GaugeCloud::position_left;
constexpr int pos_top = GaugeCloud::position_top;
constexpr int pos_right = GaugeCloud::position_right;
constexpr int pos_center = GaugeCloud::position_center;

int code_number(code_e code) { return static_cast<int>(code); }

// Where `value` lies in the control's range, as 0..100.
int percent_of(qint64 value, const hal::uvc_control_info_s &control) {
  // The span is the divisor, so callers check that max lies above min first. The 64-bit type keeps
  // the subtraction and the multiplication by 100 from overflowing. With min 100, max 500 and
  // value 250 the result is 150 * 100 / 400 = 37, rounded down.
  const qint64 span = static_cast<qint64>(control.max) - control.min;
  return static_cast<int>(std::clamp<qint64>((value - control.min) * 100 / span, 0, 100));
}

}  // namespace

// The pointer leads into the panel's own list, so writing through it updates the record that the
// next move starts from. It goes stale once set_controls replaces the list. Callers must expect
// null, since a camera may lack a control.
hal::uvc_control_info_s *frm_main_ptz::find_control(hal::uvc_control_code_e code) {
  for (auto &control : controls) {
    if (control.code == code) return &control;
  }
  return nullptr;
}

// Bottom and left count down, top and right count up, and another position leaves the value where
// it is. The result stays in range: current 8 with step 4 and max 10 gives 10, not 12.
int frm_main_ptz::step_target(int position, int current, int step, int min, int max) {
  qint64 target = current;
  if (position == pos_bottom || position == pos_left) target = static_cast<qint64>(current) - step;
  if (position == pos_top || position == pos_right) target = static_cast<qint64>(current) + step;
  // std::clamp is undefined when its upper bound is below its lower one, so a record with max
  // under min is treated as the single value min.
  return static_cast<int>(std::clamp<qint64>(target, min, std::max(min, max)));
}

// The mirror swaps left and right on both routes.
int frm_main_ptz::actual_position(int position) const {
  // The swap happens inside control_ptz and start_xu_ptz, which take the position as pressed.
  // Swapping it in a caller as well would cancel the mirror.
  if (!mirrored) return position;
  if (position == pos_left) return pos_right;
  if (position == pos_right) return pos_left;
  return position;
}

void frm_main_ptz::update_map_position() {
  if (!ptz_map) return;
  const auto *pan = find_control(code_e::pan);
  const auto *tilt = find_control(code_e::tilt);
  ptz_map->set_position(pan ? pan->current : 0, tilt ? tilt->current : 0, zoom_percent);
}

void frm_main_ptz::show_zoom_percent(int percent) {
  {
    // Without the blocker the slider would announce the new value as if the user had moved it, and
    // a value that came from the camera could be written back, altered by rounding.
    const QSignalBlocker quiet(zoom_slider);
    zoom_slider->setValue(percent);
  }
  zoom_percent = percent;
  zoom_value_label->setText(QStringLiteral("%1 %").arg(percent));
}

// ---- the pad ----

void frm_main_ptz::on_pad_clicked(int position) {
  if (position == pos_center) {
    // A continuous move still under way is ended before the centre values are written, so that the
    // two do not compete.
    stop_xu_ptz();
    control_ptz(pos_center, 0);
    return;
  }
  const bool pan_move = position == pos_left || position == pos_right;
  // Pan steps run from 2 to 4 and tilt steps from 3 to 5 as the speed goes from slow to fast; left
  // at medium speed is 2 + 1 = 3.
  const int step = (pan_move ? 2 : 3) + std::clamp(speed_index, 0, 2);
  LOGGER_INFO("云台单击: control=UVC, position={}, step={}", position, step);
  control_ptz(position, step);
}

void frm_main_ptz::on_pad_long_pressed(int position) {
  if (position == pos_center) {
    LOGGER_INFO("云台长按忽略: position=reset");
    return;
  }
  if (xu_ptz_available()) {
    // The camera keeps moving until the stop: the repeats of one press send nothing more.
    if (!xu_active) {
      start_xu_ptz(position);
      LOGGER_INFO("云台长按: control=XU, position={}, active={}", position, xu_active);
    }
    return;
  }
  LOGGER_INFO("云台长按: control=UVC, position={}, step=1", position);
  // On the UVC route a held button moves by one unit per repeat. The speed setting acts through
  // the repeat interval instead of the step size.
  control_ptz(position, 1);
}

void frm_main_ptz::on_pad_released(int position) {
  LOGGER_INFO("云台长按释放: control={}, position={}, xu_active={}", xu_ptz_available() ? "XU" : "UVC", position,
              xu_active);
  stop_xu_ptz();
  // Starting a timer that already runs begins its wait again, so quick presses in a row push the
  // read-back behind the last release.
  read_back_timer->start();
}

void frm_main_ptz::stop_xu_ptz() {
  // The stop goes out only if a continuous move was started, so releasing after a plain UVC step
  // sends nothing. The flag is cleared even when the route has gone away meanwhile, otherwise the
  // next long press would be taken for a repeat and ignored.
  if (xu_active && xu_ptz_available()) view_model->set_xu_client_settings(hal::client_settings_mode_e::stop, 0);
  xu_active = false;
}

// The camera has stopped: its real position comes back through on_control_value_updated.
void frm_main_ptz::stop_ptz() {
  if (!view_model) return;
  view_model->query_uvc_control(code_e::pan);
  view_model->query_uvc_control(code_e::tilt);
}

void frm_main_ptz::control_ptz(int position, int step) {
  if (!view_model) return;
  const int actual = actual_position(position);
  if (actual == pos_center) {
    for (code_e code : {code_e::pan, code_e::tilt}) {
      if (auto *control = find_control(code)) {
        // The record takes the default before the camera answers, so a pad step that follows at
        // once counts from the centre.
        control->current = control->default_value;
        view_model->set_uvc_control(code, control->default_value, false);
      }
    }
    if (auto *zoom = find_control(code_e::zoom); zoom && zoom->max > zoom->min) {
      const int percent = percent_of(zoom->default_value, *zoom);
      zoom->current = zoom->default_value;
      show_zoom_percent(percent);
      view_model->set_uvc_control(code_e::zoom, zoom->default_value, false);
    }
    update_map_position();
    return;
  }
  const code_e code = actual == pos_bottom || actual == pos_top ? code_e::tilt : code_e::pan;
  auto *control = find_control(code);
  if (!control) return;
  const int target = step_target(actual, control->current, step, control->min, control->max);
  LOGGER_INFO("云台UVC控制: position={}, actual_position={}, code={}, current={}, target={}, step={}, mirrored={}",
              position, actual, code_number(code), control->current, target, step, mirrored);
  // Storing the target now lets quick repeats add up: from 10 with step 3 two clicks reach 16,
  // without waiting for the camera to report 13.
  control->current = target;
  view_model->set_uvc_control(code, target, false);
  update_map_position();
}

void frm_main_ptz::start_xu_ptz(int position) {
  if (position < pos_bottom || position > pos_right) return;
  const int actual = actual_position(position);
  const int base = 200 + 100 * std::clamp(speed_index, 0, 2);
  // The further the camera is zoomed in, the slower it turns, so the picture moves at a steady pace.
  const int divisor = zoom_percent >= 110 ? 10 : std::max(zoom_percent / 11, 0) + 1;
  // At 50 percent zoom the divisor is 50 / 11 + 1 = 5, so slow speed gives 200 / 5 = 40 and fast
  // gives 400 / 5 = 80. At 0 percent the divisor is 1, which keeps the full base speed.
  const int speed = base / divisor;
  LOGGER_INFO("云台XU控制: position={}, actual_position={}, speed={}, mirrored={}", position, actual, speed, mirrored);
  using mode_e = hal::client_settings_mode_e;
  const mode_e mode = actual == pos_top     ? mode_e::up_start
                      : actual == pos_right ? mode_e::right_start
                      : actual == pos_left  ? mode_e::left_start
                                            : mode_e::down_start;
  if (xu_ptz_available()) view_model->set_xu_client_settings(mode, speed);
  xu_active = true;
}

// ---- the map and the zoom row ----

void frm_main_ptz::on_map_dragged(int pan_target, int tilt_target) {
  if (!view_model) return;
  // The dragged targets go into the records so that later pad steps, and a preset added now, start
  // from the place the map shows.
  if (auto *pan = find_control(code_e::pan)) pan->current = pan_target;
  if (auto *tilt = find_control(code_e::tilt)) tilt->current = tilt_target;
  LOGGER_INFO("云台拖拽: control=UVC, pan_target={}, tilt_target={}", pan_target, tilt_target);
  view_model->set_uvc_control(code_e::pan, pan_target, false);
  view_model->set_uvc_control(code_e::tilt, tilt_target, false);
}

void frm_main_ptz::on_zoom_slider_changed(int value) {
  // The percentage is kept even without a camera or zoom range, because start_xu_ptz and new
  // presets read it.
  zoom_percent = value;
  zoom_value_label->setText(QStringLiteral("%1 %").arg(value));
  if (!view_model) return;
  auto *zoom = find_control(code_e::zoom);
  if (!zoom || zoom->max <= zoom->min) return;
  // Percent is turned into the camera's raw range: 25 with min 100 and max 500 gives 100 + 25 *
  // 400 / 100 = 200.
  const int target =
      static_cast<int>(zoom->min + static_cast<qint64>(value) * (static_cast<qint64>(zoom->max) - zoom->min) / 100);
  zoom->current = target;
  if (ptz_map) ptz_map->set_zoom(value);
  view_model->set_uvc_control(code_e::zoom, target, false);
}

void frm_main_ptz::on_speed_clicked(int id) {
  speed_index = id;
  // The pad repeats every 150, 75 or 50 ms for ids 0, 1 and 2, so a higher speed means more steps
  // per second while a button is held.
  ui->wgtGaugeCloud->setAutoRepeatInterval(150 / (id + 1));
  save_settings();
}

void frm_main_ptz::on_mirror_changed() {
  mirrored = ui->chkMirror->isChecked();
  save_settings();  // the mirror lives in the panel only
}

void frm_main_ptz::on_inverted_mount_changed() {
  inverted_mount = ui->chkInvertedMount->isChecked();
  if (xu_ptz_available()) view_model->set_xu_client_settings(hal::client_settings_mode_e::flip, inverted_mount ? 1 : 0);
  save_settings();
}

// ---- what the camera reports ----

void frm_main_ptz::set_controls(const QList<hal::uvc_control_info_s> &list) {
  // The new records are taken over before the refresh, which works on the panel's list. If it
  // fails, they stay in place but the slider and the map keep what they showed.
  controls = list;
  // Re-read the records where the camera is now; the view model answers false without a session.
  if (!view_model || !view_model->refresh_uvc_controls(controls)) return;
  // Without a usable zoom range the map is given 0 percent, while zoom_percent keeps its earlier
  // value.
  int percent = 0;
  auto *zoom = find_control(code_e::zoom);
  if (zoom && zoom->max > zoom->min && zoom_slider) {
    show_zoom_percent(percent_of(zoom->current, *zoom));
    percent = zoom_percent;
  }
  if (ptz_map) {
    ptz_map->set_controls(controls);
    ptz_map->set_zoom(percent);
    const auto *pan = find_control(code_e::pan);
    const auto *tilt = find_control(code_e::tilt);
    ptz_map->set_position(pan ? pan->current : 0, tilt ? tilt->current : 0, percent);
  }
}

// Reports change the records and the display but send nothing, so an answer cannot set off another
// write. Pan and tilt go straight to the map; zoom is first converted to percent.
void frm_main_ptz::on_control_value_updated(hal::uvc_control_code_e code, int value) {
  if (code == code_e::pan || code == code_e::tilt) {
    if (auto *control = find_control(code)) control->current = value;
    update_map_position();
    return;
  }
  if (code != code_e::zoom) return;
  auto *zoom = find_control(code_e::zoom);
  if (!zoom || zoom->min >= zoom->max) return;
  zoom->current = value;
  const int percent = percent_of(value, *zoom);
  show_zoom_percent(percent);
  if (ptz_map) ptz_map->set_zoom(percent);
}
