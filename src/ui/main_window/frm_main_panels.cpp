// The main window's feature column: creating and placing the panels, feeding them when the
// camera's control session opens, the client-settings poll, the factory-reset follow-up, the
// section buttons that scroll a just-opened panel to the top, and the tray icon.
#include <QIcon>
#include <QLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "frm_main.h"
#include "hal/control_codes.h"
#include "main_window_panels.h"
#include "platform/platform_adapter_i.h"
#include "ui_frm_main.h"
#include "viewmodels/camera_view_model.h"

namespace {

const QString logo_picture = QStringLiteral(":/resources/velk_logo.png");
// The id selector limits the rule to the one widget named in %1, so children that draw their own
// background do not inherit the black. The widget therefore needs an object name.
const QString black_rule = QStringLiteral("QWidget#%1 { background-color: #000000; }");

// Setting a style sheet polishes the widget's whole subtree again, so a rule already set is not
// set again (the panels' common parent is asked once per panel).
void set_black_background(QWidget *widget) {
  const QString rule = black_rule.arg(widget->objectName());
  if (widget->styleSheet() == rule) return;
  // Without this attribute a plain QWidget subclass does not paint the background its style sheet
  // gives it.
  widget->setAttribute(Qt::WA_StyledBackground, true);
  widget->setStyleSheet(rule);
}

// A container without a layout of its own gets one, margins 0, spacing 0.
QLayout *layout_of(QWidget *container) {
  if (QLayout *layout = container->layout()) return layout;
  // Constructing the layout with the container installs it there and hands it over, so the next
  // call finds it through layout().
  auto *layout = new QVBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

// The container gets its rule while it is still empty, which costs nothing to polish.
void place_panel(QWidget *panel, QWidget *container) {
  set_black_background(container);
  set_black_background(panel);
  // addWidget moves the panel from the main window to the container as its parent, so from here on
  // the container owns it.
  layout_of(container)->addWidget(panel);
}

// The pan, tilt and zoom records of a control list, in list order.
QList<hal::uvc_control_info_s> ptz_controls_of(const QList<hal::uvc_control_info_s> &controls) {
  QList<hal::uvc_control_info_s> ptz;
  for (const auto &control : controls) {
    if (control.code == hal::uvc_control_code_e::pan || control.code == hal::uvc_control_code_e::tilt ||
        control.code == hal::uvc_control_code_e::zoom)
      ptz.append(control);
  }
  return ptz;
}

}  // namespace

// Has to run before init_gesture_panel, which connects a signal to ptz_panel, and after view_model
// is set, because these connections are made just once.
void frm_main::init_ptz_panel() {
  ptz_panel = new frm_main_ptz(this);
  place_panel(ptz_panel, ui->ptzContainer);
  // Several init methods repeat this call; after the first one the rule is already there and the
  // call returns early.
  set_black_background(ui->scrollContent);
  ptz_panel->set_view_model(view_model);
  connect(view_model, &camera_view_model::ptz_capability_changed, ptz_panel, &frm_main_ptz::apply_ptz_capability);
  connect(view_model, &camera_view_model::control_session_ready, this, &frm_main::load_ptz_controls);
}

void frm_main::init_setting_panel() {
  setting_panel = new frm_main_setting(this);
  place_panel(setting_panel, ui->wgtSettingContainer);
  set_black_background(ui->scrollContent);
  setting_panel->set_view_model(view_model);
  connect(view_model, &camera_view_model::capabilities_changed, setting_panel, &frm_main_setting::apply_capabilities);
  connect(view_model, &camera_view_model::control_session_ready, this, &frm_main::load_setting_controls);
}

void frm_main::init_gesture_panel() {
  gesture_panel = new frm_main_gesture(this);
  place_panel(gesture_panel, ui->gestureContainer);
  set_black_background(ui->scrollContent);
  gesture_panel->set_view_model(view_model);
  // Capabilities reach the gesture panel by two routes: this signal carries them along, while the
  // session-ready slot fetches them from the view model.
  connect(view_model, &camera_view_model::capabilities_changed, this, &frm_main::on_capabilities_changed);
  connect(view_model, &camera_view_model::control_session_ready, this, &frm_main::on_session_ready_gesture);
  connect(gesture_panel, &frm_main_gesture::menu_visibility_changed, this, &frm_main::on_gesture_menu_visibility);
  connect(gesture_panel, &frm_main_gesture::desktop_top_view_changed, ptz_panel, &frm_main_ptz::set_desktop_top_view);
}

void frm_main::init_beauty_panel() {
  beauty_panel = new frm_main_beauty(this);
  place_panel(beauty_panel, ui->beautyContainer);
  set_black_background(ui->scrollContent);
}

void frm_main::init_background_panel() {
  background_panel = new frm_main_background(this);
  place_panel(background_panel, ui->wgtBackGround);
}

void frm_main::init_eye_contact_panel() {
  eye_contact_panel = new frm_main_eye_contact(this);
  place_panel(eye_contact_panel, ui->wgtEyeContact);
}

void frm_main::init_more_setting_panel() {
  more_setting_panel = new frm_main_more_setting(this);
  place_panel(more_setting_panel, ui->wgtMoreSettingContainer);
  more_setting_panel->set_view_model(view_model);
  if (view_model)
    connect(view_model, &camera_view_model::xu_client_settings_updated, more_setting_panel,
            &frm_main_more_setting::apply_client_settings);
  connect(more_setting_panel, &frm_main_more_setting::factory_reset_triggered, this, &frm_main::on_factory_reset);
}

// Needs the beauty, background and eye contact panels to exist already. Without a view model they
// stay unbound.
void frm_main::bind_effect_panels() {
  if (!view_model) return;
  view_model->bind_beauty_panel(beauty_panel->preview_beauty());
  view_model->bind_background_panel(background_panel);
  connect(eye_contact_panel, &frm_main_eye_contact::eye_contact_enabled_changed, view_model,
          &camera_view_model::set_eye_contact_enabled);
  // The signal reports later changes only, so the state the panel already has is passed on once by
  // hand.
  view_model->set_eye_contact_enabled(eye_contact_panel->is_eye_contact_enabled());
}

void frm_main::bind_section_buttons() {
  // The names are looked up inside each panel rather than in the whole window, because several
  // panels call their body "widget". The panels must have been created before this table is built.
  const struct {
    QWidget *panel;
    const char *button;
    const char *body;
  } sections[] = {{setting_panel, "btnImgParam", "widget"},        {ptz_panel, "btnPtz", "wgtPtz"},
                  {gesture_panel, "btnCamAi", "widget"},           {beauty_panel, "btnBeauty", "wgtBeauty"},
                  {background_panel, "btnBgReplace", "widget"},    {eye_contact_panel, "btnEyeContact", "widget"},
                  {more_setting_panel, "btnMoreSetting", "widget"}};
  for (const auto &section : sections) {
    auto *body = section.panel->findChild<QWidget *>(QLatin1String(section.body));
    auto *button = section.panel->findChild<QPushButton *>(QLatin1String(section.button));
    // A panel that lacks either child is skipped and its button simply does not scroll.
    if (body && button) bind_section_button(button, body);
  }
}

void frm_main::bind_section_button(QAbstractButton *button, QWidget *target) {
  connect(button, &QAbstractButton::clicked, this, [this, button, target] {
    // The zero timer puts the scrolling off until the event loop runs again. By then the click's
    // other slots, such as a panel's own toggle of its body, have run, so scroll_to_section sees
    // the new state.
    QTimer::singleShot(0, this, [this, button, target] { scroll_to_section(button, target); });
  });
}

void frm_main::scroll_to_section(QAbstractButton *button, QWidget *target) {
  // A click that closed the section leaves its body hidden, and then the scroll position stays as
  // it is.
  if (!target->isVisible()) return;
  // The position is measured within scrollContent, so it does not depend on how far the area is
  // scrolled now. A button 640 pixels down gives the value 640; the scroll bar cuts this to its
  // maximum, so a section near the end may stop below the top.
  const QPoint top = button->mapTo(ui->scrollContent, QPoint(0, 0));
  ui->scrollAreaSettings->verticalScrollBar()->setValue(top.y());
}

// ---------------------------------------------------------------------------------------------
// Feeding the panels.

void frm_main::load_setting_controls() {
  if (!view_model) return;
  const auto controls = view_model->uvc_controls();
  // An empty list leaves the panel as it was; emptying it is the job of clear_panels.
  if (!controls.isEmpty()) setting_panel->set_controls(controls);
}

void frm_main::load_ptz_controls() {
  if (!view_model) return;
  const auto controls = view_model->uvc_controls();
  if (controls.isEmpty()) return;
  ptz_panel->set_controls(ptz_controls_of(controls));
  ptz_panel->set_device_model(view_model->current_device_model());
  ptz_panel->set_ptz_mode(view_model->ptz_mode());
}

void frm_main::on_session_ready_gesture() {
  if (view_model) gesture_panel->apply_capabilities(view_model->xu_capabilities());
}

// The two flags of the signal are not used here, so they have no names.
void frm_main::on_capabilities_changed(const hal::xu_capabilities_s &caps, bool, bool) {
  gesture_panel->apply_capabilities(caps);
}

void frm_main::on_gesture_menu_visibility(bool visible) { ui->gestureContainer->setVisible(visible); }

// A true result also proves that view_model is set, so callers may use it without another check.
bool frm_main::client_settings_readable() const {
  // Selector 9 (client settings): its read flag is byte 16.
  return view_model && view_model->xu_capabilities().can_read(9);
}

void frm_main::on_control_session_ready() {
  if (!client_settings_readable()) return;
  // Nothing is returned here; the settings reach the panel through xu_client_settings_updated,
  // connected in init_more_setting_panel.
  view_model->query_xu_client_settings();
  status_timer.start();
}

void frm_main::on_status_timer() {
  // Readability is checked again on each tick, since the view model or its capabilities may have
  // changed after the timer was started.
  if (client_settings_readable()) view_model->query_xu_client_settings();
}

// Empty lists and a default capability record take the place of the camera's data, so the panels
// must exist by now.
void frm_main::clear_panels() {
  setting_panel->set_controls({});
  ptz_panel->set_controls({});
  gesture_panel->apply_capabilities(hal::xu_capabilities_s{});
  ui->lblDeviceLogo->setPixmap(QPixmap(QStringLiteral(":/resources/product/default.png")));
}

// The panels reset themselves even without a view model; the effects and the later reload need
// one.
void frm_main::on_factory_reset() {
  ptz_panel->reset_to_defaults();
  beauty_panel->reset_to_defaults();
  background_panel->reset_to_defaults();
  eye_contact_panel->reset_to_defaults();
  if (!view_model) return;
  view_model->reset_effects();
  // load_control_lists reads values back from the camera, so the one-second wait lies between the
  // reset and that reading.
  QTimer::singleShot(1000, this, &frm_main::load_control_lists);
}

void frm_main::load_control_lists() {
  // Checked again because this runs from a timer, a second after the check in on_factory_reset.
  if (!view_model) return;
  // The list read when the session opened, each record read again from the camera after its reset.
  auto controls = view_model->uvc_controls();
  // The refresh works on this local list. If it fails, neither panel is touched and both keep the
  // values they show.
  if (!controls.isEmpty() && view_model->refresh_uvc_controls(controls)) {
    setting_panel->set_controls(controls);
    ptz_panel->set_controls(ptz_controls_of(controls));
  }
  view_model->query_xu_client_settings();
}

void frm_main::init_tray() {
  tray = new app_tray(this);
  tray->set_icon(platform::platform_adapter()->window_icon(QIcon(logo_picture)));
  tray->set_tool_tip(tr("弥瑟澄镜 Brivane"));
  tray->set_main_window(this);
  // The tray gets confirm_quit as a callback, so the answer comes from the window at the time of
  // asking.
  tray->set_quit_guard([this] { return confirm_quit(); });
  // showNormal brings a hidden or minimized window back, but it may still lie behind others; raise
  // and activateWindow put it in front and ask for the focus.
  tray->add_action(tr("打开主窗口"), [this] {
    showNormal();
    raise();
    activateWindow();
  });
  tray->add_action(tr("打开设置"), [this] { open_settings(); });
  tray->insert_separator();
  tray->show();
}
