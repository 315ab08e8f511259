/*
 * Turns a camera's capability bytes into a set of visible rows and keeps those rows in step with
 * the camera in both directions. apply_capabilities stores the record, picks one of two layouts
 * and starts a timer; each tick asks for states through the view model, whose signals come back to
 * the apply_ slots. Clicks go the other way, from a handler to a view-model command. The applying
 * flag and signal blockers keep a camera answer from being taken for a user's choice. Without a
 * view model the controls still react, but no command is sent.
 */
#include "frm_main_gesture.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <vector>

#include "panel_style.h"
#include "ui_frm_main_gesture.h"
#include "viewmodels/camera_view_model.h"

namespace {

using hal::xu_feature_id_e;

const QString zoom_in_picture = QStringLiteral(":/resources/main/cam_zoom_in.png");
const QString zoom_out_picture = QStringLiteral(":/resources/main/cam_zoom_out.png");
const QString beauty_picture = QStringLiteral(":/resources/main/cam_beauty.png");
const QString ok_solo_on_picture = QStringLiteral(":/resources/main/cam_ok_solo_on.png");
const QString ok_solo_off_picture = QStringLiteral(":/resources/main/cam_ok_solo_off.png");
const QString palm_pondo_on_picture = QStringLiteral(":/resources/main/cam_palm_pondo_on.png");
const QString palm_pondo_off_picture = QStringLiteral(":/resources/main/cam_palm_pondo_off.png");
const QString thumb_white_board_on_picture = QStringLiteral(":/resources/main/cam_thumb_white_board_on.png");
const QString thumb_white_board_off_picture = QStringLiteral(":/resources/main/cam_thumb_white_board_off.png");

constexpr int refresh_interval_ms = 5000;
// Delay between sending pan and tilt for the desk view and asking the camera for both values
// again.
constexpr int pan_tilt_read_back_ms = 150;
// Desktop top view: pan to the middle and tilt down to the desk.
constexpr int desk_tilt = -20;

const char sub_header_style[] =
    "QPushButton { background-color: #1A1D23; color: #FFFFFF; font-size: 13px; padding: 4px 12px; border-radius: "
    "4px; border-bottom: 1px solid #000000;}QPushButton:hover { background-color: #3A3D43; }QPushButton:pressed { "
    "background-color: #0E1013; }QPushButton:disabled { color: #555555; }";
// The %1 in this sheet and the next two takes a picture path when init_styles fills them in. The
// on half rounds its left corners and draws the dividing line, the off half rounds its right
// corners, so side by side they read as one control.
const char picture_button_style[] =
    "QPushButton { background-color: #dc2626; border: none; color: #C8CBD2; font-size: 13px; border-radius: 4px; "
    "padding: 4px 12px; image: url(%1); }QPushButton:checked { background-color: #dc2626; color: #FFFFFF; }";
const char on_half_style[] =
    "QPushButton { background-color: #2A2D33; border: none; color: #C8CBD2; font-size: 13px; border-top-left-radius: "
    "4px; border-bottom-left-radius: 4px; border-right: 1px solid #3A3D43; padding: 4px 12px; image: url(%1); "
    "}QPushButton:checked { background-color: #dc2626; color: #FFFFFF; }QPushButton:hover:!checked { "
    "background-color: #3A3D43; }";
const char off_half_style[] =
    "QPushButton { background-color: #2A2D33; border: none; color: #C8CBD2; font-size: 13px; "
    "border-top-right-radius: 4px; border-bottom-right-radius: 4px; padding: 4px 12px; image: url(%1); "
    "}QPushButton:checked { background-color: #dc2626; color: #FFFFFF; }QPushButton:hover:!checked { "
    "background-color: #3A3D43; }";
const char framing_style[] =
    "QPushButton { background-color: #1A1D23; border: none; color: #FFFFFF; padding: 4px 8px; border-radius: 4px; "
    "}QPushButton:checked { background-color: #dc2626; color: #FFFFFF; }QPushButton:hover:!checked { "
    "background-color: #3A3D43; }";

void show_all(std::initializer_list<QWidget *> widgets, bool visible) {
  for (QWidget *widget : widgets) widget->setVisible(visible);
}

// Shows a camera's on/off state on a segmented pair. Unchecking the checked half of an
// exclusive group does nothing; checking the other half moves the check.
void show_pair(QPushButton *on_half, QPushButton *off_half, bool on) {
  // Both calls are needed because either one may be the one that has no effect. With "off" checked
  // and on = true, the first call moves the check. With "on" checked and on = false, the first
  // call is ignored and the second moves it.
  const QSignalBlocker on_blocker(on_half);
  const QSignalBlocker off_blocker(off_half);
  on_half->setChecked(on);
  off_half->setChecked(!on);
}

}  // namespace

frm_main_gesture::frm_main_gesture(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::frm_main_gesture>()) {
  ui->setupUi(this);
  init_ui();
  refresh_timer = new QTimer(this);
  refresh_timer->setObjectName(QStringLiteral("refresh_timer"));
  refresh_timer->setInterval(refresh_interval_ms);
  connect(refresh_timer, &QTimer::timeout, this, &frm_main_gesture::refresh_states);
}

// Defined here, where the generated Ui class is complete; the header only declares it, and
// unique_ptr needs the full type to delete it.
frm_main_gesture::~frm_main_gesture() = default;

// ---- construction ----

void frm_main_gesture::init_ui() {
  init_cam_ai_header();
  init_gesture_header();
  init_track_header();
  init_styles();
  ui->hlayGesture->setContentsMargins(25, 0, 23, 0);
  ui->hlayFollow->setContentsMargins(25, 0, 23, 0);
  // Connected before it is checked: the panel starts with every gesture on.
  connect(ui->chkGestureEnable, &QCheckBox::stateChanged, this, &frm_main_gesture::on_gesture_switch_changed);
  // No view model is set yet, so the handler that this runs only arranges widgets and sends
  // nothing.
  ui->chkGestureEnable->setChecked(true);
  // The pair groups check their on halves themselves, so the three pairs start on whatever the
  // handler above did.
  init_groups();
  ui->widget->hide();
}

QLabel *frm_main_gesture::add_header_layout(QPushButton *header, QLabel *title) {
  QLabel *arrow = panel_style::add_section_header(header, title);
  // The name is derived from the header's, so btnTrack gets an arrow called btnTrackArrow.
  arrow->setObjectName(header->objectName() + QStringLiteral("Arrow"));
  return arrow;
}

void frm_main_gesture::init_cam_ai_header() {
  cam_ai_title = new QLabel(tr("AI控制模式"), ui->btnCamAi);
  cam_ai_title->setObjectName(QStringLiteral("lblCamAiTitle"));
  cam_ai_arrow = add_header_layout(ui->btnCamAi, cam_ai_title);
  ui->btnCamAi->setStyleSheet(panel_style::header_button());
  ui->widget->setStyleSheet(QStringLiteral("QWidget#%1 { background-color: #000000; }").arg(ui->widget->objectName()));
  connect(ui->btnCamAi, &QPushButton::clicked, this, &frm_main_gesture::on_cam_ai_clicked);
}

void frm_main_gesture::init_gesture_header() {
  gesture_title = new QLabel(tr("AI智能手势"), ui->btnGesture);
  gesture_title->setObjectName(QStringLiteral("lblGestureTitle"));
  gesture_arrow = add_header_layout(ui->btnGesture, gesture_title);
  ui->hlayGesture->hide();
  connect(ui->btnGesture, &QPushButton::clicked, this, &frm_main_gesture::on_gesture_header_clicked);
}

void frm_main_gesture::init_track_header() {
  auto *title = new QLabel(tr("AI智能跟踪"), ui->btnTrack);
  title->setObjectName(QStringLiteral("lblTrackTitle"));
  title->setStyleSheet(panel_style::row_label);
  track_arrow = add_header_layout(ui->btnTrack, title);
  ui->hlayFollow->hide();
  connect(ui->btnTrack, &QPushButton::clicked, this, &frm_main_gesture::on_track_header_clicked);
}

void frm_main_gesture::init_styles() {
  ui->btnGesture->setStyleSheet(QLatin1String(sub_header_style));
  ui->btnTrack->setStyleSheet(QLatin1String(sub_header_style));
  for (QLabel *title : {cam_ai_title, ui->lblFullFollowTitle, ui->lblHalfFollowTitle, ui->lblHandFollowTitle,
                        ui->lblWhiteBoardFollowTitle, ui->lblMultiPersonFollowTitle})
    title->setStyleSheet(panel_style::section_title);
  for (QLabel *label : {gesture_title, ui->lblGestureEnable, ui->lblZoomIn, ui->lblZoomOut, ui->lblBeautyGesture,
                        ui->lblOkSolo, ui->lblPalmPondo, ui->lblThumbWhiteBoard, ui->lblDesktopTopView})
    label->setStyleSheet(panel_style::row_label);
  ui->btnZoomIn->setStyleSheet(QString::fromLatin1(picture_button_style).arg(zoom_in_picture));
  ui->btnZoomOut->setStyleSheet(QString::fromLatin1(picture_button_style).arg(zoom_out_picture));
  ui->btnBeautyGesture->setStyleSheet(QString::fromLatin1(picture_button_style).arg(beauty_picture));
  ui->btnOkSoloOn->setStyleSheet(QString::fromLatin1(on_half_style).arg(ok_solo_on_picture));
  ui->btnPalmPondoOn->setStyleSheet(QString::fromLatin1(on_half_style).arg(palm_pondo_on_picture));
  ui->btnThumbWhiteBoardOn->setStyleSheet(QString::fromLatin1(on_half_style).arg(thumb_white_board_on_picture));
  ui->btnOkSoloOff->setStyleSheet(QString::fromLatin1(off_half_style).arg(ok_solo_off_picture));
  ui->btnPalmPondoOff->setStyleSheet(QString::fromLatin1(off_half_style).arg(palm_pondo_off_picture));
  ui->btnThumbWhiteBoardOff->setStyleSheet(QString::fromLatin1(off_half_style).arg(thumb_white_board_off_picture));
  for (QCheckBox *box : {ui->chkGestureEnable, ui->chkDesktopTopView})
    box->setStyleSheet(panel_style::switch_check_box());
  for (QPushButton *button :
       {ui->btnFullFollow, ui->btnHalfFollow, ui->btnHandFollow, ui->btnWhiteBoardFollow, ui->btnMultiPersonFollow})
    button->setStyleSheet(QLatin1String(framing_style));
}

void frm_main_gesture::init_groups() {
  // Ids are 0 for the off half and 1 for the on half, which is why the handlers read id == 1 as
  // "on". idClicked reports clicks only, so checking a half from code, as here or in show_pair,
  // does not reach the handler.
  const auto make_pair_group = [this](QPushButton *off_half, QPushButton *on_half,
                                      void (frm_main_gesture::*handler)(int)) {
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(off_half, 0);
    group->addButton(on_half, 1);
    on_half->setChecked(true);
    connect(group, &QButtonGroup::idClicked, this, handler);
    return group;
  };
  ok_solo_group = make_pair_group(ui->btnOkSoloOff, ui->btnOkSoloOn, &frm_main_gesture::on_ok_solo_clicked);
  palm_pondo_group = make_pair_group(ui->btnPalmPondoOff, ui->btnPalmPondoOn, &frm_main_gesture::on_palm_pondo_clicked);
  thumb_white_board_group = make_pair_group(ui->btnThumbWhiteBoardOff, ui->btnThumbWhiteBoardOn,
                                            &frm_main_gesture::on_thumb_white_board_clicked);
  connect(ui->chkDesktopTopView, &QCheckBox::stateChanged, this, &frm_main_gesture::on_desktop_top_view_toggled);

  // Ids are the follow-mode values; the handler, not the group, keeps at most one checked so
  // that the checked button can be clicked off.
  follow_group = new QButtonGroup(this);
  follow_group->setExclusive(true);
  follow_group->addButton(ui->btnFullFollow);
  follow_group->addButton(ui->btnHalfFollow);
  follow_group->addButton(ui->btnHandFollow, static_cast<int>(hal::follow_mode_e::hand));
  follow_group->addButton(ui->btnWhiteBoardFollow, static_cast<int>(hal::follow_mode_e::white_board_frame));
  follow_group->addButton(ui->btnMultiPersonFollow, static_cast<int>(hal::follow_mode_e::multi_person));
  follow_group->setId(ui->btnFullFollow, static_cast<int>(hal::follow_mode_e::full_body));
  follow_group->setId(ui->btnHalfFollow, static_cast<int>(hal::follow_mode_e::upper_body));
  follow_group->setExclusive(false);
  // This has to follow setExclusive(false): the checked button of an exclusive group refuses to be
  // unchecked.
  for (QAbstractButton *button : follow_group->buttons()) button->setChecked(false);
  connect(follow_group, &QButtonGroup::buttonClicked, this, &frm_main_gesture::on_follow_button_clicked);
}

// ---- capabilities ----

bool frm_main_gesture::cap(int index) const { return capabilities.bytes[index] != 0; }

// Either byte is enough for the control-mode layout and the framing buttons, but refresh_states
// asks for the current mode only when byte 18 is set.
bool frm_main_gesture::follow_mode_supported() const { return cap(18) || cap(19); }

// The client-settings pair alone offers nothing this panel shows.
bool frm_main_gesture::anything_supported() const {
  // Bytes 16 and 17 are left out of the count. A record with only byte 17 set gives false and
  // hides the panel, while byte 15 or byte 19 alone gives true.
  for (int index = 0; index < 16; ++index) {
    if (cap(index)) return true;
  }
  return follow_mode_supported();
}

// The even bytes are the ones that gate a query, as in refresh_states, so they decide whether
// polling is worth starting. A camera with only odd bytes set still shows its rows and takes
// commands but is not polled.
bool frm_main_gesture::anything_readable() const {
  for (int index : {0, 2, 4, 6, 8, 10, 12, 14, 18}) {
    if (cap(index)) return true;
  }
  return false;
}

// Called with each new capability record and rebuilds the layout from it. The record is stored
// first because the helper tests below read the member, not the argument. With nothing to show,
// the header, the body and the timer all go, and the signal tells listeners that the menu entry
// has gone too. Otherwise the rows are shown feature by feature; one set byte of a pair is enough
// to show its row.
void frm_main_gesture::apply_capabilities(const hal::xu_capabilities_s &caps) {
  capabilities = caps;
  if (!anything_supported()) {
    ui->btnCamAi->hide();
    ui->widget->hide();
    // The next camera's header shows its body closed, as it is.
    panel_style::show_section_open(cam_ai_arrow, false);
    emit menu_visibility_changed(false);
    refresh_timer->stop();
    return;
  }
  ui->btnCamAi->show();
  emit menu_visibility_changed(true);

  const bool ai = cap(0) || cap(1);
  const bool auto_framing = cap(2) || cap(3);
  const bool face_tracking = cap(4) || cap(5);
  const bool white_board = cap(6) || cap(7);
  const bool beauty = cap(10) || cap(11);
  const bool follow = follow_mode_supported();
  if (follow) {
    // Control mode: the gesture list and the tracking area each under a header of its own.
    cam_ai_title->setText(tr("AI控制模式"));
    show_all({ui->btnGesture, ui->btnTrack, ui->wgtCamAiList}, true);
  } else {
    // Gesture mode: the gesture list opens and closes with the panel body.
    cam_ai_title->setText(tr("AI智能手势"));
    show_all({ui->btnGesture, ui->btnTrack, ui->hlayFollow}, false);
    tracking_expanded = false;
    panel_style::show_section_open(track_arrow, false);
    // isVisibleTo asks whether the body is open within this panel. isVisible would answer false
    // whenever the panel itself is hidden, and an open body would then get a closed gesture list.
    gesture_expanded = ui->widget->isVisibleTo(this);
    ui->hlayGesture->setVisible(gesture_expanded);
    panel_style::show_section_open(gesture_arrow, gesture_expanded);
    // The list is shown only if at least one of its gesture rows has a feature behind it.
    ui->wgtCamAiList->setVisible(auto_framing || face_tracking || white_board || beauty);
  }

  show_all({ui->lblGestureEnable, ui->chkGestureEnable}, ai);
  show_all({ui->lblOkSolo, ui->btnOkSoloOn, ui->btnOkSoloOff}, face_tracking);
  show_all({ui->lblPalmPondo, ui->btnPalmPondoOn, ui->btnPalmPondoOff}, auto_framing);
  show_all({ui->lblThumbWhiteBoard, ui->btnThumbWhiteBoardOn, ui->btnThumbWhiteBoardOff}, white_board);
  show_all({ui->lblBeautyGesture, ui->btnBeautyGesture}, beauty);
  ui->btnTrack->setVisible(follow);
  // The tracking area comes back open if the user had it open on the previous camera that offered
  // follow modes; the gesture-mode branch above clears that memory.
  ui->hlayFollow->setVisible(follow && tracking_expanded);
  // The desk view needs more than the capability bytes: the view model must also report a non-zero
  // feature flag for the model. Without a view model the row stays hidden.
  const bool desktop = follow && view_model && view_model->model_feature_flags() != 0;
  show_all({ui->wgtDesktopTopView, ui->lblDesktopTopView, ui->chkDesktopTopView}, desktop);
  show_all({ui->btnFullFollow, ui->btnHalfFollow, ui->btnHandFollow, ui->btnWhiteBoardFollow, ui->btnMultiPersonFollow,
            ui->lblFullFollowTitle, ui->lblHalfFollowTitle, ui->lblHandFollowTitle, ui->lblWhiteBoardFollowTitle,
            ui->lblMultiPersonFollowTitle},
           follow);

  // The first query goes out at once, so the rows do not show stale states until the timer fires
  // 5000 ms later.
  if (anything_readable()) {
    refresh_states();
    maybe_start_refresh();
  } else {
    refresh_timer->stop();
  }
}

// ---- polling ----

void frm_main_gesture::maybe_start_refresh() {
  // All three conditions must hold, and both apply_capabilities and showEvent call this because
  // either can be the last to make them true. Starting a timer that already runs only restarts its
  // interval.
  if (view_model && anything_readable() && isVisible()) refresh_timer->start();
}

void frm_main_gesture::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  maybe_start_refresh();
}

// Stopping here keeps a hidden panel from sending queries; showEvent starts the timer again if
// there is still something to read.
void frm_main_gesture::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  refresh_timer->stop();
}

// Sends queries only and changes no widget: the answers arrive later as view-model signals and
// land in apply_xu_toggle_state and apply_follow_mode. A toggle is asked for only if its read byte
// is set. HDR, beauty and face_ae have no state on this panel but are polled here all the same,
// and their answers are passed on.
void frm_main_gesture::refresh_states() {
  if (!view_model) return;
  const std::pair<int, xu_feature_id_e> toggles[] = {
      {0, xu_feature_id_e::ai},           {4, xu_feature_id_e::face_id_tracking},
      {2, xu_feature_id_e::auto_framing}, {6, xu_feature_id_e::white_board},
      {12, xu_feature_id_e::hdr},         {10, xu_feature_id_e::beauty},
      {8, xu_feature_id_e::face_ae}};
  for (const auto &[byte, feature] : toggles) {
    if (cap(byte)) view_model->query_xu_toggle(feature);
  }
  if (cap(18)) view_model->query_follow_mode();
  // Keeps the zoom shown by the PTZ panel in step with zooming by gesture.
  view_model->query_uvc_control(hal::uvc_control_code_e::zoom);
}

// ---- camera answers ----

void frm_main_gesture::set_view_model(camera_view_model *vm) {
  // Null is accepted: the handlers test the pointer before they use it. The three connections
  // bring camera answers in, and they do not depend on the panel being visible.
  view_model = vm;
  if (!vm) return;
  connect(vm, &camera_view_model::xu_client_settings_updated, this, &frm_main_gesture::apply_client_settings);
  connect(vm, &camera_view_model::xu_toggle_state_queried, this, &frm_main_gesture::apply_xu_toggle_state);
  connect(vm, &camera_view_model::xu_follow_mode_queried, this, &frm_main_gesture::apply_follow_mode);
}

// Shows a toggle state reported by the camera. For the AI switch the signal is blocked, so
// on_gesture_switch_changed does not run; that is why the list's visibility is set here as well.
// Features without a case are ignored.
void frm_main_gesture::apply_xu_toggle_state(xu_feature_id_e feature, bool enabled) {
  applying = true;
  switch (feature) {
    case xu_feature_id_e::ai: {
      const QSignalBlocker blocker(ui->chkGestureEnable);
      ui->chkGestureEnable->setChecked(enabled);
      ui->wgtCamAiList->setVisible(enabled);
      break;
    }
    case xu_feature_id_e::auto_framing: show_pair(ui->btnPalmPondoOn, ui->btnPalmPondoOff, enabled); break;
    case xu_feature_id_e::face_id_tracking: show_pair(ui->btnOkSoloOn, ui->btnOkSoloOff, enabled); break;
    case xu_feature_id_e::white_board: show_pair(ui->btnThumbWhiteBoardOn, ui->btnThumbWhiteBoardOff, enabled); break;
    case xu_feature_id_e::face_ae:
    case xu_feature_id_e::beauty:
    case xu_feature_id_e::hdr:
      // Shown by the image-parameter panel.
      if (view_model) view_model->emit_xu_toggle_state_changed(feature, enabled);
      break;
    default: break;
  }
  applying = false;
}

void frm_main_gesture::apply_follow_mode(hal::follow_mode_e mode) {
  applying = true;
  // Each button is compared by id, so exactly the matching framing ends up checked. A mode that
  // none of the five buttons carries unchecks them all.
  for (QAbstractButton *button : follow_group->buttons()) {
    const QSignalBlocker blocker(button);
    button->setChecked(follow_group->id(button) == static_cast<int>(mode));
  }
  applying = false;
}

// Acts only on a change of the desktop flag. After the user turns the desk view on,
// desktop_top_view_state is already true, so the camera's confirming status returns early and does
// not send the follow mode a second time. A change made elsewhere does go through and ends in a
// follow-mode command.
void frm_main_gesture::apply_client_settings(const hal::client_settings_status_s &status) {
  if (!cap(16)) return;
  const bool on = status.desktop;
  if (on == desktop_top_view_state) return;
  desktop_top_view_state = on;
  if (view_model && follow_mode_supported()) apply_desktop_top_view(on);
}

// Makes the framing buttons agree with the desk view and then sends the result. With on = true
// only the white-board button is checked and enabled, so its id is sent. With on = false all five
// are enabled and unchecked, so mode 0 is sent; the framing chosen before the desk view is not
// restored.
void frm_main_gesture::apply_desktop_top_view(bool on) {
  applying = true;
  {
    const QSignalBlocker box_blocker(ui->chkDesktopTopView);
    ui->chkDesktopTopView->setChecked(on);
    const std::pair<QPushButton *, QLabel *> framing[] = {{ui->btnFullFollow, ui->lblFullFollowTitle},
                                                          {ui->btnHalfFollow, ui->lblHalfFollowTitle},
                                                          {ui->btnHandFollow, ui->lblHandFollowTitle},
                                                          {ui->btnWhiteBoardFollow, ui->lblWhiteBoardFollowTitle},
                                                          {ui->btnMultiPersonFollow, ui->lblMultiPersonFollowTitle}};
    // The desk view frames the white board; the other framings are locked while it is on.
    for (const auto &[button, title] : framing) {
      const QSignalBlocker blocker(button);
      const bool white_board = button == ui->btnWhiteBoardFollow;
      button->setChecked(on && white_board);
      button->setEnabled(!on || white_board);
      title->setEnabled(!on || white_board);
    }
  }
  applying = false;
  if (view_model) send_follow_mode();
}

// ---- user input ----

void frm_main_gesture::on_cam_ai_clicked() {
  const bool open = !ui->widget->isVisibleTo(this);
  ui->widget->setVisible(open);
  // In gesture mode the gesture list has no visible header of its own, so it must open and close
  // together with the body, and gesture_expanded has to follow.
  if (!follow_mode_supported()) {
    gesture_expanded = open;
    ui->hlayGesture->setVisible(open);
    panel_style::show_section_open(gesture_arrow, open);
  }
  panel_style::show_section_open(cam_ai_arrow, open);
}

void frm_main_gesture::on_gesture_header_clicked() {
  gesture_expanded = !gesture_expanded;
  ui->hlayGesture->setVisible(gesture_expanded);
  panel_style::show_section_open(gesture_arrow, gesture_expanded);
}

void frm_main_gesture::on_track_header_clicked() {
  tracking_expanded = !tracking_expanded;
  ui->hlayFollow->setVisible(tracking_expanded);
  panel_style::show_section_open(track_arrow, tracking_expanded);
}

// Runs for a user's change and for the initial check in init_ui. The blockers sit in a vector so
// that all six halves stay quiet until the inner block ends. One command goes to the camera, for
// the AI switch; nothing is sent for the individual gestures.
void frm_main_gesture::on_gesture_switch_changed(int state) {
  if (applying) return;
  const bool on = state == Qt::Checked;
  {
    std::vector<QSignalBlocker> blockers;
    for (QPushButton *button : {ui->btnOkSoloOn, ui->btnOkSoloOff, ui->btnPalmPondoOn, ui->btnPalmPondoOff,
                                ui->btnThumbWhiteBoardOn, ui->btnThumbWhiteBoardOff})
      blockers.emplace_back(button);
    for (QPushButton *on_half : {ui->btnOkSoloOn, ui->btnPalmPondoOn, ui->btnThumbWhiteBoardOn})
      on_half->setChecked(on);
  }
  ui->wgtCamAiList->setVisible(on);
  if (view_model) view_model->set_xu_toggle(xu_feature_id_e::ai, on);
}

// The pair has already moved its check when this runs, so only the command is left to send. If the
// camera ends up in another state and the feature is readable, a later poll corrects the pair. The
// next two handlers work the same way.
void frm_main_gesture::on_ok_solo_clicked(int id) {
  if (!applying && view_model) view_model->set_xu_toggle(xu_feature_id_e::face_id_tracking, id == 1);
}

void frm_main_gesture::on_palm_pondo_clicked(int id) {
  if (!applying && view_model) view_model->set_xu_toggle(xu_feature_id_e::auto_framing, id == 1);
}

void frm_main_gesture::on_thumb_white_board_clicked(int id) {
  if (!applying && view_model) view_model->set_xu_toggle(xu_feature_id_e::white_board, id == 1);
}

// Runs after the clicked button has toggled, so isChecked gives its new state. With full body
// checked, a click on upper body unchecks full body and sends upper body; a second click on upper
// body leaves nothing checked and sends 0. Unchecking the others emits no buttonClicked, so this
// does not call itself.
void frm_main_gesture::on_follow_button_clicked(QAbstractButton *button) {
  if (applying) return;
  // The framing modes exclude each other; clicking the checked one leaves none.
  if (button->isChecked()) {
    for (QAbstractButton *other : follow_group->buttons()) {
      if (other != button) other->setChecked(false);
    }
  }
  if (view_model) send_follow_mode();
}

// Reads the mode from the buttons rather than from an argument, so they must be up to date before
// the call. With none checked it sends 0. The view model is used without a test here; callers make
// sure that it is set.
void frm_main_gesture::send_follow_mode() {
  int mode = 0;
  for (QPushButton *button :
       {ui->btnFullFollow, ui->btnHalfFollow, ui->btnHandFollow, ui->btnWhiteBoardFollow, ui->btnMultiPersonFollow}) {
    if (button->isChecked()) {
      mode = follow_group->id(button);
      break;
    }
  }
  view_model->set_follow_mode(static_cast<hal::follow_mode_e>(mode));
}

// Sends the desk view in a fixed order. With byte 17 and follow modes, turning it on sends mode
// none, desktop 1, pan 0, tilt -20 and then the white-board framing; turning it off sends desktop
// 0, pan 0, tilt 0 and follow mode 0. Without a view model only the state and the signal change.
void frm_main_gesture::on_desktop_top_view_toggled(int state) {
  if (applying) return;
  const bool on = state == Qt::Checked;
  if (!view_model) {
    desktop_top_view_state = on;
    emit desktop_top_view_changed(on);
    return;
  }
  const bool follow = follow_mode_supported();
  if (cap(17)) {
    // The camera leaves its framing before it turns to the desk.
    if (on && follow) view_model->set_follow_mode(hal::follow_mode_e::none);
    view_model->set_xu_client_settings(hal::client_settings_mode_e::desktop, on ? 1 : 0);
  }
  // Pan and tilt are sent even when byte 17 is clear, so the camera still turns to the desk
  // without the client setting.
  view_model->set_uvc_control(hal::uvc_control_code_e::pan, 0, false);
  view_model->set_uvc_control(hal::uvc_control_code_e::tilt, on ? desk_tilt : 0, false);
  // With this panel as its context, the call is dropped if the panel is destroyed within the
  // delay.
  QTimer::singleShot(pan_tilt_read_back_ms, this, &frm_main_gesture::read_back_pan_tilt);
  // Stored before the framing is applied, so that a status with the same value is recognised as no
  // change.
  desktop_top_view_state = on;
  if (follow) apply_desktop_top_view(on);
  emit desktop_top_view_changed(on);
}

void frm_main_gesture::read_back_pan_tilt() {
  // The view model is tested again because it may have been cleared during the delay.
  if (!view_model) return;
  view_model->query_uvc_control(hal::uvc_control_code_e::pan);
  view_model->query_uvc_control(hal::uvc_control_code_e::tilt);
}
