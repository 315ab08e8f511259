/*
 * Shows the camera's picture controls as collapsible rows and sends the user's changes to the
 * camera. The constructor builds the rows once; set_controls then fills them from a list of
 * control records, which stays cached in controls. Slider and check-box handlers also run while
 * values are being loaded, so controls_ready is false for that time and can_send stops them from
 * sending. Leaving an automatic mode takes two steps: the handler queries the value and notes the
 * control as pending, and apply_control_value writes the answer back as a manual value.
 */
#include "frm_main_setting.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>

#include "panel_style.h"
#include "ui_frm_main_setting.h"
#include "viewmodels/camera_view_model.h"

namespace {

using code_e = hal::uvc_control_code_e;

const QString screen_pictures[] = {QStringLiteral(":/resources/main/screen_auto.png"),
                                   QStringLiteral(":/resources/main/screen_horizontal.png"),
                                   QStringLiteral(":/resources/main/screen_vertical.png")};

// The header button's look with a black line under each row.
const char row_button_style[] =
    "QPushButton { background-color: #1A1D23; color: #FFFFFF; font-size: 13px; padding: 4px 12px; border-radius: "
    "4px; border-bottom: 1px solid #000000;}QPushButton:hover { background-color: #3A3D43; }QPushButton:pressed { "
    "background-color: #0E1013; }QPushButton:disabled { color: #555555; }";
// The handle is 14 px high on a 4 px groove, so a margin of -5 px above and below centres it (4 +
// 5 + 5 = 14). A radius of 7 px, half its width, makes it round.
const char slider_style[] =
    "QSlider::groove:horizontal { height: 4px; background: #1A1A1A; border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: #dc2626; border-radius: 2px; }"
    "QSlider::handle:horizontal { background: #FFFFFF; width: 14px; height: 14px; margin: -5px 0; border-radius: 7px; }"
    "QSlider::handle:horizontal:hover { background: #FFFFFF; }";

enum class segment_e { left, middle, right };

// One part of a row of buttons that reads as one segmented control.
QString segment_style(segment_e segment, const char *hover) {
  // Only the outer corners of the row are rounded, and each part except the right one draws a
  // dividing line on its right. The result goes into %1 and the hover colour into %2, since the
  // rows that use it differ in that colour.
  QString corners;
  switch (segment) {
    case segment_e::left:
      corners = QStringLiteral(
          "border-top-left-radius: 4px; border-bottom-left-radius: 4px; border-right: 1px solid #3A3D43; ");
      break;
    case segment_e::middle: corners = QStringLiteral("border-right: 1px solid #3A3D43; "); break;
    case segment_e::right:
      corners = QStringLiteral("border-top-right-radius: 4px; border-bottom-right-radius: 4px; ");
      break;
  }
  return QStringLiteral(
             "QPushButton { background-color: #2A2D33; border: none; color: #C8CBD2; font-size: 13px; padding: 4px "
             "12px; %1}QPushButton:checked { background-color: #dc2626; color: #FFFFFF; }QPushButton:hover:!checked "
             "{ background-color: %2; }")
      .arg(corners, QLatin1String(hover));
}

QLabel *make_label(const QString &text, const QString &style, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setStyleSheet(style);
  return label;
}

// A row's title, as high as its text and centred in the row.
QLabel *row_title(const QString &text, QWidget *row) {
  QLabel *label = make_label(text, panel_style::row_label, row);
  panel_style::keep_to_text_height(label);
  return label;
}

// A row layout inside a row button; the whole button is the row.
QHBoxLayout *make_row_layout(QWidget *row_button) {
  // Children of the button are laid out inside it. The side margins match those of the section
  // bodies, so titles and controls line up.
  auto *layout = new QHBoxLayout(row_button);
  layout->setContentsMargins(25, 0, 23, 0);
  return layout;
}

void show_all(std::initializer_list<QWidget *> widgets, bool visible) {
  for (QWidget *widget : widgets) widget->setVisible(visible);
}

}  // namespace

frm_main_setting::frm_main_setting(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::frm_main_setting>()) {
  ui->setupUi(this);
  build_panel_header();
  hdr_switch = new QCheckBox(ui->btnXuHdr);
  hdr_switch->setObjectName(QStringLiteral("hdr_switch"));
  build_switch_row(ui->btnXuHdr, tr("HDR"), hdr_switch, hal::xu_feature_id_e::hdr);
  build_focus_section();
  build_exposure_section();
  build_white_balance_section();
  // Brightness is connected here because build_image_quality_section connects only the other four
  // sliders of its group.
  connect_slider(code_e::brightness);
  build_image_quality_section();
  camera_beauty_switch = new QCheckBox(ui->btnXuBeauty);
  camera_beauty_switch->setObjectName(QStringLiteral("camera_beauty_switch"));
  build_switch_row(ui->btnXuBeauty, tr("相机美颜"), camera_beauty_switch, hal::xu_feature_id_e::beauty);
  build_orientation_row();
  // One pass styles the sliders of all sections, so the section builders leave them alone.
  for (QSlider *slider : findChildren<QSlider *>()) slider->setStyleSheet(QLatin1String(slider_style));
  build_restore_row();
  ui->widget->hide();
}

// Defined here because unique_ptr needs the complete generated Ui class to delete it.
frm_main_setting::~frm_main_setting() = default;

// ---- construction ----

void frm_main_setting::build_panel_header() {
  QLabel *arrow = panel_style::add_section_header(
      ui->btnImgParam, make_label(tr("图像参数"), panel_style::section_title, ui->btnImgParam));
  arrow->setObjectName(QStringLiteral("lblImgParamArrow"));
  ui->btnImgParam->setStyleSheet(panel_style::header_button());
  connect(ui->btnImgParam, &QPushButton::clicked, this, [this, arrow] {
    panel_expanded = !panel_expanded;
    panel_style::show_section_open(arrow, panel_expanded);
    ui->widget->setVisible(panel_expanded);
  });
}

// Builds a row for a feature that is either on or off. The row starts hidden, and
// apply_capabilities shows it when the camera offers the feature. The handler tests only the view
// model, not controls_ready, so code that shows a camera state must block the box's signals, as
// apply_xu_toggle_state does.
void frm_main_setting::build_switch_row(QWidget *row_button, const QString &title, QCheckBox *box,
                                        hal::xu_feature_id_e feature) {
  auto *layout = make_row_layout(row_button);
  layout->addWidget(row_title(title, row_button));
  layout->addStretch(1);
  box->setStyleSheet(panel_style::switch_check_box());
  layout->addWidget(box);
  row_button->setStyleSheet(QLatin1String(row_button_style));
  row_button->hide();
  connect(box, &QCheckBox::stateChanged, this, [this, feature](int state) {
    if (view_model) view_model->set_xu_toggle(feature, state == Qt::Checked);
  });
}

// The click handler keeps a reference to expanded and changes it on later clicks, long after this
// call has returned. Pass a member of the panel, never a local variable. The flag should start
// false, because the body is hidden here.
void frm_main_setting::build_section_header(QPushButton *header, const QString &title, QWidget *body, bool &expanded) {
  QLabel *arrow = panel_style::add_section_header(header, make_label(title, panel_style::row_label, header));
  arrow->setObjectName(header->objectName() + QStringLiteral("Arrow"));
  header->setStyleSheet(QLatin1String(row_button_style));
  body->setContentsMargins(25, 0, 23, 0);
  body->hide();
  connect(header, &QPushButton::clicked, this, [arrow, body, &expanded] {
    expanded = !expanded;
    panel_style::show_section_open(arrow, expanded);
    body->setVisible(expanded);
  });
}

void frm_main_setting::build_focus_section() {
  build_section_header(ui->btnFocus, tr("对焦"), ui->widgeFocus, focus_expanded);
  for (QLabel *label : {ui->lblAutoFocus, ui->lblManualFocus, ui->lblManualFocusVal})
    label->setStyleSheet(panel_style::row_label);
  ui->chkAutoFocus->setStyleSheet(panel_style::switch_check_box());
  // The start state is set before the handler is connected, so it runs nothing; the row's
  // visibility therefore has to be set by hand in the next line. The exposure and white-balance
  // sections do the same but start in automatic mode.
  ui->chkAutoFocus->setChecked(false);
  set_focus_row_visible(true);
  connect(ui->chkAutoFocus, &QCheckBox::stateChanged, this, [this](int state) {
    const bool checked = state == Qt::Checked;
    set_focus_row_visible(!checked);
    on_auto_box_changed(code_e::focus, ui->sliderManualFocus, checked, {code_e::focus});
  });
  connect_slider(code_e::focus);
}

void frm_main_setting::build_exposure_section() {
  build_section_header(ui->btnExposure, tr("曝光"), ui->widgeExposure, exposure_expanded);
  for (QLabel *label : {ui->lblAutoExposure, ui->lblExposureMode, ui->lblExposureComp, ui->lblExposureCompVal,
                        ui->lblISO, ui->lblISOVal})
    label->setStyleSheet(panel_style::row_label);
  ui->btnXuExposureGlobal->setStyleSheet(segment_style(segment_e::left, "#3A3D43"));
  ui->btnXuExposureFace->setStyleSheet(segment_style(segment_e::right, "#3A3D43"));
  auto *mode_group = new QButtonGroup(this);
  mode_group->setExclusive(true);
  mode_group->addButton(ui->btnXuExposureGlobal, 0);
  mode_group->addButton(ui->btnXuExposureFace, 1);
  ui->btnXuExposureGlobal->setChecked(true);
  connect(mode_group, &QButtonGroup::idClicked, this, [this](int id) {
    // The global button has id 0 and the face button id 1, so id == 1 switches face_ae on.
    if (can_send()) view_model->set_xu_toggle(hal::xu_feature_id_e::face_ae, id == 1);
  });
  ui->chkAutoExposure->setStyleSheet(panel_style::switch_check_box());
  ui->chkAutoExposure->setChecked(true);
  apply_exposure_auto_layout(true);
  connect_slider(code_e::exposure);
  connect_slider(code_e::gain);
  connect(ui->chkAutoExposure, &QCheckBox::stateChanged, this, [this](int state) {
    const bool checked = state == Qt::Checked;
    // The layout follows the box even when nothing may be sent, so loading a control list arranges
    // the rows through this handler too.
    apply_exposure_auto_layout(checked);
    // Gain follows the exposure's automatic mode in the camera; leaving it reads both back.
    on_auto_box_changed(code_e::exposure, ui->sliderExposureComp, checked, {code_e::exposure, code_e::gain});
  });
}

void frm_main_setting::build_white_balance_section() {
  build_section_header(ui->btnWhiteBalance, tr("白平衡"), ui->widgeWhiteBalance, white_balance_expanded);
  for (QLabel *label : {ui->lblAutoWB, ui->lblColorTemp, ui->lblColorTempVal})
    label->setStyleSheet(panel_style::row_label);
  ui->chkAutoWB->setStyleSheet(panel_style::switch_check_box());
  ui->chkAutoWB->setChecked(true);
  set_colour_temperature_row_visible(false);
  connect_slider(code_e::white_balance);
  connect(ui->chkAutoWB, &QCheckBox::stateChanged, this, [this](int state) {
    const bool checked = state == Qt::Checked;
    set_colour_temperature_row_visible(!checked);
    on_auto_box_changed(code_e::white_balance, ui->sliderColorTemp, checked, {code_e::white_balance});
  });
}

void frm_main_setting::build_image_quality_section() {
  build_section_header(ui->btnImageParams, tr("画质调节"), ui->widgeImageParams, image_quality_expanded);
  for (QLabel *label : {ui->lblBrightness, ui->lblBrightnessVal, ui->lblContrast, ui->lblContrastVal, ui->lblSaturation,
                        ui->lblSaturationVal, ui->lblSharpness, ui->lblSharpnessVal, ui->lblHue, ui->lblHueVal})
    label->setStyleSheet(panel_style::row_label);
  // Stays hidden until apply_control_info finds that the camera supports hue.
  ui->wgtHue->hide();
  for (code_e code : {code_e::contrast, code_e::saturation, code_e::sharpness, code_e::hue}) connect_slider(code);
}

void frm_main_setting::build_orientation_row() {
  QWidget *row = ui->btnXuPortraitScreen;
  auto *layout = make_row_layout(row);
  layout->setSpacing(0);
  layout->addWidget(row_title(tr("横竖屏模式"), row));
  layout->addStretch(1);
  orientation_group = new QButtonGroup(this);
  orientation_group->setExclusive(true);
  const QString tips[] = {tr("自动模式"), tr("横屏模式"), tr("竖屏模式")};
  const QString names[] = {QStringLiteral("btnScreenAuto"), QStringLiteral("btnScreenHorizontal"),
                           QStringLiteral("btnScreenVertical")};
  const segment_e segments[] = {segment_e::left, segment_e::middle, segment_e::right};
  // The id does three jobs: it indexes the picture, tip, name and segment arrays, it is the
  // button's place in the row, and on_orientation_selected casts it to the camera's mode value.
  // Changing the order of one array alone would put the wrong picture or tip on a mode.
  for (int id = 0; id < 3; ++id) {
    auto *button = new QPushButton(row);
    button->setObjectName(names[id]);
    button->setFixedSize(40, 24);
    button->setCheckable(true);
    button->setIcon(QIcon(screen_pictures[id]));
    button->setIconSize(QSize(14, 14));
    button->setToolTip(tips[id]);
    button->setStyleSheet(segment_style(segments[id], "#000000"));
    orientation_group->addButton(button, id);
    layout->addWidget(button);
  }
  orientation_group->button(0)->setChecked(true);
  row->setStyleSheet(QLatin1String(row_button_style));
  row->hide();
  connect(orientation_group, &QButtonGroup::idClicked, this, &frm_main_setting::on_orientation_selected);
}

void frm_main_setting::build_restore_row() {
  QWidget *row = ui->btnResetSettings;
  auto *layout = make_row_layout(row);
  layout->addWidget(row_title(tr("恢复默认值"), row));
  layout->addStretch(1);
  auto *picture = new QLabel(row);
  picture->setObjectName(QStringLiteral("lblResetSettingsPicture"));
  picture->setFixedSize(20, 20);
  picture->setScaledContents(true);
  picture->setPixmap(QPixmap(QStringLiteral(":/resources/control/reset_settings.png")));
  layout->addWidget(picture);
  row->setStyleSheet(QLatin1String(row_button_style));
  connect(ui->btnResetSettings, &QPushButton::clicked, this, &frm_main_setting::reset_to_defaults);
}

void frm_main_setting::connect_slider(code_e code) {
  // The code is captured by value, so one handler serves every slider and finds its widgets
  // through slider_row.
  connect(slider_row(code).slider, &QSlider::valueChanged, this,
          [this, code](int value) { on_slider_moved(code, value); });
}

// ---- user input ----

void frm_main_setting::on_slider_moved(code_e code, int value) {
  // The label is updated for every change, also while a control list is being loaded; the command
  // below is the only part that waits for can_send.
  const slider_row_s row = slider_row(code);
  row.value_label->setText(QString::number(value) + QLatin1String(row.unit));
  // One command per reported step, also while dragging: the camera follows the handle.
  if (can_send()) view_model->set_uvc_control(code, value, false);
}

// Switching to automatic sends one command for code with the automatic flag set. The value that
// goes with it is the cached current one, or the slider's if the control has no cached entry.
// Switching to manual sends no value yet, only queries for manual_codes. For exposure that means
// exposure and gain are both read and later written back.
void frm_main_setting::on_auto_box_changed(code_e code, QSlider *slider, bool checked,
                                           const QList<code_e> &manual_codes) {
  if (!can_send()) return;
  if (checked) {
    const hal::uvc_control_info_s *entry = cached(code);
    view_model->set_uvc_control(code, entry ? entry->current : slider->value(), true);
    return;
  }
  // The camera leaves automatic mode at the value it has reached: read it, then write it back
  // as a manual value when it arrives (apply_control_value).
  for (code_e manual : manual_codes) {
    // Removing the code before adding it keeps at most one pending entry per control, so quick
    // repeated switching does not queue several write-backs.
    pending_manual_codes.removeAll(manual);
    pending_manual_codes.append(manual);
  }
  // The queries start only after every code has been noted, so an answer finds its pending entry
  // however early it comes.
  for (code_e manual : manual_codes) view_model->query_uvc_control(manual);
}

void frm_main_setting::on_orientation_selected(int id) {
  if (view_model) view_model->set_portrait_screen(static_cast<hal::portrait_screen_mode_e>(id));
}

// Sends each supported control its default and shows it at once, without waiting for the camera. A
// white balance with default 4600 and an automatic mode is sent as 4600 with the automatic flag,
// cached as current 4600 with auto_on true, and its slider row disappears. controls_ready is false
// for the whole loop, because apply_control_info moves sliders and boxes whose handlers would
// otherwise send commands of their own. HDR, camera beauty and orientation are not touched.
void frm_main_setting::reset_to_defaults() {
  if (!view_model || controls.isEmpty()) return;
  controls_ready = false;
  for (hal::uvc_control_info_s &entry : controls) {
    if (!entry.supported) continue;
    switch (entry.code) {
      case code_e::brightness:
      case code_e::contrast:
      case code_e::gain:
      case code_e::saturation:
      case code_e::sharpness:
      case code_e::white_balance:
      case code_e::exposure:
      case code_e::focus:
        // Controls with an automatic mode go back to it.
        view_model->set_uvc_control(entry.code, entry.default_value, entry.auto_capable);
        entry.auto_on = entry.auto_capable;
        break;
      case code_e::hue:
        view_model->set_uvc_control(entry.code, entry.default_value, false);
        entry.auto_on = false;
        break;
      // Codes without a row here skip the cache update below as well, so their entries keep the
      // current value.
      default: continue;
    }
    entry.current = entry.default_value;
    apply_control_info(entry);
  }
  controls_ready = true;
}

// ---- camera state ----

void frm_main_setting::set_view_model(camera_view_model *vm) {
  view_model = vm;
  if (!vm) return;
  connect(vm, &camera_view_model::control_value_updated, this, &frm_main_setting::apply_control_value);
  // Both toggle signals lead to the same slot. It only sets widget states, so receiving the same
  // state twice changes nothing.
  connect(vm, &camera_view_model::xu_toggle_state_changed, this, &frm_main_setting::apply_xu_toggle_state);
  connect(vm, &camera_view_model::xu_toggle_state_queried, this, &frm_main_setting::apply_xu_toggle_state);
  connect(vm, &camera_view_model::xu_portrait_screen_queried, this, &frm_main_setting::apply_portrait_screen_mode);
}

// Replaces the cached list and reloads every row from it. Until this has run to its end, can_send
// is false and slider and automatic-mode changes are not sent. Capabilities are applied after the
// entries, so they have the last word on rows that both of them show or hide, such as the exposure
// mode.
void frm_main_setting::set_controls(const QList<hal::uvc_control_info_s> &list) {
  controls_ready = false;
  controls = list;
  for (const hal::uvc_control_info_s &entry : list) apply_control_info(entry);
  if (view_model) apply_capabilities(view_model->xu_capabilities());
  controls_ready = true;
}

void frm_main_setting::apply_control_info(const hal::uvc_control_info_s &info) {
  // Signals stay connected: the handlers update labels and layout and send nothing while
  // controls_ready is false.
  switch (info.code) {
    case code_e::brightness:
    case code_e::contrast:
    case code_e::gain:
    case code_e::saturation:
    case code_e::sharpness: load_slider(info.code, info); break;
    case code_e::hue:
      ui->wgtHue->setVisible(info.supported);
      // The range and value of an unsupported hue are not loaded, and its row stays hidden.
      if (info.supported) load_slider(info.code, info);
      break;
    case code_e::white_balance:
      load_slider(info.code, info);
      ui->chkAutoWB->setChecked(info.auto_on);
      // Called directly as well, because setChecked emits nothing when the box already has that
      // state and the handler would then not arrange the row. Exposure and focus do the same
      // below.
      set_colour_temperature_row_visible(!info.auto_on);
      break;
    case code_e::exposure:
      load_slider(info.code, info);
      ui->chkAutoExposure->setChecked(info.auto_on);
      apply_exposure_auto_layout(info.auto_on);
      break;
    case code_e::focus:
      load_slider(info.code, info);
      ui->chkAutoFocus->setChecked(info.auto_on);
      set_focus_row_visible(!info.auto_on);
      break;
    default: break;
  }
}

// Receives a value read from the camera and stores it in the cache. Gain, white balance, exposure
// and focus, which the camera may change by itself in automatic mode, also move their sliders; for
// other controls only the cache changes.
void frm_main_setting::apply_control_value(code_e code, int value) {
  if (hal::uvc_control_info_s *entry = cached(code)) entry->current = value;
  if (code == code_e::gain || code == code_e::white_balance || code == code_e::exposure || code == code_e::focus) {
    const slider_row_s row = slider_row(code);
    // With signals blocked the new value is not sent back to the camera. on_slider_moved does not
    // run either, so the label is written here.
    row.slider->blockSignals(true);
    row.slider->setValue(value);
    row.slider->blockSignals(false);
    row.value_label->setText(QString::number(value) + QLatin1String(row.unit));
  }
  // Completes the switch to manual. If gain is pending and the camera answers 32, gain is written
  // as 32 with the automatic flag off. removeOne takes the entry out, so the next reading of gain
  // only updates the display.
  if (pending_manual_codes.removeOne(code) && view_model) view_model->set_uvc_control(code, value, false);
}

// Each pair of bytes stands for one feature, and either byte shows its row. For HDR, beauty and
// face_ae the state is queried only if the even byte is set: a record with byte 13 but not byte 12
// shows the HDR row without asking for its state. Orientation is queried when either of its bytes
// is set.
void frm_main_setting::apply_capabilities(const hal::xu_capabilities_s &caps) {
  const auto byte = [&caps](int index) { return caps.bytes[index] != 0; };
  ui->btnXuHdr->setVisible(byte(12) || byte(13));
  if (byte(12) && view_model) view_model->query_xu_toggle(hal::xu_feature_id_e::hdr);
  ui->btnXuBeauty->setVisible(byte(10) || byte(11));
  if (byte(10) && view_model) view_model->query_xu_toggle(hal::xu_feature_id_e::beauty);
  ui->btnXuPortraitScreen->setVisible(byte(14) || byte(15));
  ui->wgtExposureMode->setVisible(byte(8) || byte(9));
  if (byte(8) && view_model) view_model->query_xu_toggle(hal::xu_feature_id_e::face_ae);
  if ((byte(14) || byte(15)) && view_model) view_model->query_portrait_screen();
}

// Shows a toggle state from the camera with the widgets' signals blocked. Without the blockers the
// HDR and beauty boxes would send the state straight back, because their handlers do not look at
// controls_ready. Features without a row here are ignored.
void frm_main_setting::apply_xu_toggle_state(hal::xu_feature_id_e feature, bool enabled) {
  switch (feature) {
    case hal::xu_feature_id_e::face_ae: {
      const QSignalBlocker global(ui->btnXuExposureGlobal);
      const QSignalBlocker face(ui->btnXuExposureFace);
      ui->btnXuExposureFace->setChecked(enabled);
      ui->btnXuExposureGlobal->setChecked(!enabled);
      break;
    }
    case hal::xu_feature_id_e::beauty: {
      const QSignalBlocker blocker(camera_beauty_switch);
      camera_beauty_switch->setChecked(enabled);
      break;
    }
    case hal::xu_feature_id_e::hdr: {
      const QSignalBlocker blocker(hdr_switch);
      hdr_switch->setChecked(enabled);
      break;
    }
    default: break;
  }
}

// A mode value that matches no button id gives a null button and leaves the selection alone.
// Checking a button from code emits no idClicked, so nothing is sent back.
void frm_main_setting::apply_portrait_screen_mode(hal::portrait_screen_mode_e mode) {
  if (QAbstractButton *button = orientation_group->button(static_cast<int>(mode))) button->setChecked(true);
}

// ---- helpers ----

void frm_main_setting::apply_exposure_auto_layout(bool auto_on) {
  // In automatic mode the compensation and ISO rows give way to the choice between global and face
  // exposure; in manual mode it is the reverse.
  show_all({ui->lblExposureComp, ui->sliderExposureComp, ui->lblExposureCompVal}, !auto_on);
  ui->wgtExposureMode->setVisible(auto_on);
  show_all({ui->lblISO, ui->sliderISO, ui->lblISOVal}, !auto_on);
}

void frm_main_setting::set_focus_row_visible(bool visible) {
  show_all({ui->lblManualFocus, ui->sliderManualFocus, ui->lblManualFocusVal}, visible);
}

void frm_main_setting::set_colour_temperature_row_visible(bool visible) {
  show_all({ui->lblColorTemp, ui->sliderColorTemp, ui->lblColorTempVal}, visible);
}

// Maps a control to its slider, value label and unit. Only the nine codes listed have a row; for
// any other code the result is empty, so callers must not use its widgets. A new slider control
// needs a case here before connect_slider or load_slider is called for it.
frm_main_setting::slider_row_s frm_main_setting::slider_row(code_e code) const {
  switch (code) {
    case code_e::focus: return {ui->sliderManualFocus, ui->lblManualFocusVal};
    case code_e::exposure: return {ui->sliderExposureComp, ui->lblExposureCompVal};
    case code_e::gain: return {ui->sliderISO, ui->lblISOVal};
    case code_e::white_balance: return {ui->sliderColorTemp, ui->lblColorTempVal, "K"};
    case code_e::brightness: return {ui->sliderBrightness, ui->lblBrightnessVal};
    case code_e::contrast: return {ui->sliderContrast, ui->lblContrastVal};
    case code_e::saturation: return {ui->sliderSaturation, ui->lblSaturationVal};
    case code_e::sharpness: return {ui->sliderSharpness, ui->lblSharpnessVal};
    case code_e::hue: return {ui->sliderHue, ui->lblHueVal};
    default: return {};
  }
}

// The range must be set before the value, because a slider clamps the value to its current range:
// 4600 set while the range is still 0 to 100 would become 100. The label is written explicitly,
// since valueChanged is not emitted when the value stays the same.
void frm_main_setting::load_slider(code_e code, const hal::uvc_control_info_s &info) {
  const slider_row_s row = slider_row(code);
  row.slider->setRange(info.min, info.max);
  row.slider->setValue(info.current);
  row.value_label->setText(QString::number(info.current) + QLatin1String(row.unit));
}

// Returns a pointer into controls, or null if the camera's list has no such entry. Use it at once
// and do not keep it: set_controls replaces the list.
hal::uvc_control_info_s *frm_main_setting::cached(code_e code) {
  for (hal::uvc_control_info_s &entry : controls) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// False while set_controls or reset_to_defaults is moving widgets, and whenever no view model is
// set. A caller that gets true may use view_model without testing it again.
bool frm_main_setting::can_send() const { return controls_ready && view_model; }
