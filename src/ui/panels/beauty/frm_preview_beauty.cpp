/*
 * Lets the user pick, tune, add and delete beauty presets, and reports the resulting values by
 * signals. current_ is the button of the shown preset, params_ and people_limit_ are the values on
 * show, and store_ is the model shared with the other panels. A slider movement updates params_
 * and the stored preset, saves at once and starts a short timer that sends the values out.
 * Choosing a preset runs the other way, from the store to the sliders. Changes to the list come
 * back through the model's signal, which makes sync_preset_buttons() match the buttons to it.
 */
#include "frm_preview_beauty.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>

#include "ui_frm_preview_beauty.h"

namespace {

const QString add_icon = QStringLiteral(":/resources/control/btn_add.png");

const QString container_style =
    QStringLiteral("QWidget { background-color: #2A2D33; border: none; border-radius: 4px; }");
const QString label_style = QStringLiteral(" background: transparent; color: #a1a1a1; font-size: 13px;");

// The three people buttons form one segmented control: round outer corners, dividers between.
const QString people_style_base = QStringLiteral(
    "QPushButton { background-color: #2A2D33; border: none; color: #C8CBD2; font-size: 13px; padding: 4px 12px; %1}"
    "QPushButton:checked { background-color: #dc2626; color: #FFFFFF; }"
    "QPushButton:hover:!checked { background-color: #3A3D43; }");
// These fragments fill %1 of the base style. The dividers are right-hand borders, so the left and
// middle buttons have one and the right button has none.
const QString people_left =
    QStringLiteral("border-top-left-radius: 4px; border-bottom-left-radius: 4px; border-right: 1px solid #3A3D43; ");
const QString people_middle = QStringLiteral("border-radius: 0px; border-right: 1px solid #3A3D43; ");
const QString people_right = QStringLiteral("border-top-right-radius: 4px; border-bottom-right-radius: 4px; ");

const QString preset_button_style = QStringLiteral(
    "QPushButton { background: transparent; border: 1px solid #3a3a3a; color: #c8c8c8; font-size: 13px; "
    "padding: 4px 10px; border-radius: 4px; }"
    "QPushButton:hover, QPushButton:checked { background-color: #dc2626; border: 1px solid #dc2626; color: #FFFFFF; }");

const QString reset_button_style = QStringLiteral(
    "QPushButton { background-color: #1A1D23; border: 1px solid #3a3a3a; color: #C8CBD2; font-size: 13px; "
    "padding: 4px 18px; border-radius: 4px; }"
    "QPushButton:hover { background-color: #dc2626; border: 1px solid #dc2626; color: #FFFFFF; }"
    "QPushButton:pressed { background-color: #e64545; border: 1px solid #e64545; color: #FFFFFF; }");

const QString slider_style = QStringLiteral(
    "QSlider::groove:horizontal { height: 4px; background: #1A1A1A; border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: #dc2626; border-radius: 2px; }"
    "QSlider::handle:horizontal { background: #FFFFFF; width: 14px; height: 14px; margin: -5px 0; border-radius: 7px; }"
    "QSlider::handle:horizontal:hover { background: #FFFFFF; }");

const QString menu_style = QStringLiteral(
    "QMenu { background-color: #2A2D33; border: 1px solid #3A3D43; border-radius: 4px; padding: 4px; }"
    "QMenu::item { padding: 4px 8px; color: #FFFFFF; border-radius: 3px; }"
    "QMenu::item:selected { background-color: #3A3D43; }"
    "QMenu::separator { height: 1px; background: #3A3D43; margin: 4px 8px; }"
    "QMenu::icon { padding-left: 3px; }");

constexpr QSize preset_button_size(96, 32);
constexpr int grid_columns = 3;
// Cells 0 and 1 hold the built-in presets; the add button shows while its cell is below this.
constexpr int add_button_cell_limit = 6;

// The fields of beauty_params_s in slider order.
constexpr int beauty_params_s::*fields[] = {
    &beauty_params_s::smooth,  &beauty_params_s::sharpen,  &beauty_params_s::whiten, &beauty_params_s::thin_face,
    &beauty_params_s::big_eye, &beauty_params_s::lipstick, &beauty_params_s::blusher};

// The preview window makes its beauty popup through the registered factory; a program that links
// the editor has it registered before main() runs.
const bool registered_as_preview_popup = [] {
  frm_preview_beauty::register_as_preview_popup();
  return true;
}();

}  // namespace

frm_preview_beauty::frm_preview_beauty(QWidget *parent)
    : preview_beauty_popup_i(parent), ui(std::make_unique<Ui::frm_preview_beauty>()) {
  setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  ui->setupUi(this);
  ui->gridLayout->setHorizontalSpacing(15);
  ui->gridLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  // A child, so that a look at the panel tells whether a values change is pending.
  params_timer_.setParent(this);
  // The parent does not end up deleting the timer: as a member it is destroyed before the base
  // class deletes its children, and it leaves the parent's list then.
  params_timer_.setObjectName(QStringLiteral("params_timer"));
  params_timer_.setSingleShot(true);
  params_timer_.setInterval(50);
  // The values go out 50 ms after the last movement, not up to 5 % earlier.
  params_timer_.setTimerType(Qt::PreciseTimer);
  // params_ is read when the timer fires, not when it starts, and each start() begins the 50 ms
  // again. A quick drag therefore ends in one signal with the final values.
  connect(&params_timer_, &QTimer::timeout, this, [this] { emit beauty_params_changed(params_); });

  // The order of these steps matters. init_signals() creates people_group_, which load_presets()
  // needs to check a people button; load_presets() sets store_ and makes the user buttons; and the
  // grid can be laid out only once those and the add button exist.
  init_style();
  init_signals();
  load_presets();
  create_add_button();
  rebuild_preset_grid();
  connect(store_.get(), &beauty_preset_store::presets_changed, this, &frm_preview_beauty::sync_preset_buttons);

  setFixedWidth(318);
  adjustSize();
}

frm_preview_beauty::~frm_preview_beauty() = default;

void frm_preview_beauty::register_as_preview_popup() {
  set_preview_beauty_popup_factory([](QWidget *parent) { return new frm_preview_beauty(parent); });
}

// The order must match fields[] and value_labels(), because the three are paired by index. A
// slider out of place would write into another field of the preset.
QList<QSlider *> frm_preview_beauty::sliders() const {
  return {ui->sliderSmooth, ui->sliderSharpen,  ui->sliderWhiten, ui->sliderThinFace,
          ui->sliderBigEye, ui->sliderLipstick, ui->sliderBlusher};
}

QList<QLabel *> frm_preview_beauty::value_labels() const {
  return {ui->valSmooth, ui->valSharpen,  ui->valWhiten, ui->valThinFace,
          ui->valBigEye, ui->valLipstick, ui->valBlusher};
}

// The container's style also applies to the widgets inside it, so each kind of control gets a
// style sheet of its own to override that.
void frm_preview_beauty::init_style() {
  ui->container->setStyleSheet(container_style);
  for (QLabel *label : ui->container->findChildren<QLabel *>()) label->setStyleSheet(label_style);
  ui->btnPeople1->setStyleSheet(people_style_base.arg(people_left));
  ui->btnPeople2->setStyleSheet(people_style_base.arg(people_middle));
  ui->btnPeople3->setStyleSheet(people_style_base.arg(people_right));
  for (QPushButton *button : {ui->btnDefault, ui->btnClassic}) {
    button->setFixedSize(preset_button_size);
    button->setStyleSheet(preset_button_style);
  }
  ui->btnReset->setStyleSheet(reset_button_style);
  for (QSlider *slider : ui->container->findChildren<QSlider *>()) slider->setStyleSheet(slider_style);
}

void frm_preview_beauty::init_signals() {
  connect(ui->btnReset, &QPushButton::clicked, this, &frm_preview_beauty::reset_current_preset);
  for (QPushButton *button : {ui->btnDefault, ui->btnClassic}) {
    button->setCheckable(true);
    // Exclusivity is kept by select_preset(), which also covers the user buttons. A click on the
    // button already checked unchecks it first, and the handler then checks it again.
    button->setAutoExclusive(false);
    connect(button, &QPushButton::clicked, this, [this, button] { select_preset(button); });
  }
  people_group_ = new QButtonGroup(this);
  people_group_->setExclusive(true);
  // The ids are the people limits themselves, so a clicked id can be stored as the limit and a
  // limit finds its button without a table.
  people_group_->addButton(ui->btnPeople1, 1);
  people_group_->addButton(ui->btnPeople2, 2);
  people_group_->addButton(ui->btnPeople3, 3);
  connect(people_group_, &QButtonGroup::idClicked, this, &frm_preview_beauty::on_people_clicked);
  const QList<QSlider *> all_sliders = sliders();
  const QList<QLabel *> labels = value_labels();
  for (int i = 0; i < all_sliders.size(); ++i) {
    QLabel *label = labels.at(i);
    connect(all_sliders.at(i), &QSlider::valueChanged, label, qOverload<int>(&QLabel::setNum));
    // The field is captured by value, so each slider's handler keeps its own member pointer after
    // the loop has ended.
    connect(all_sliders.at(i), &QSlider::valueChanged, this,
            [this, field = fields[i]](int value) { on_slider_moved(field, value); });
  }
}

void frm_preview_beauty::load_presets() {
  // The model comes first: the buttons, the current preset and the later connection all rely on
  // store_.
  store_ = beauty_preset_store::shared();
  for (const beauty_preset_s &preset : store_->presets()) add_preset_button(preset.name);

  current_ = ui->btnDefault;
  const QString wanted = store_->current_preset;
  const user_button_s *user = nullptr;
  for (const user_button_s &entry : preset_buttons_) {
    if (entry.name == wanted) {
      user = &entry;
      break;
    }
  }
  // Blocking the sliders keeps on_slider_moved() from running, so showing a built-in preset at
  // start neither saves nor starts the timer. Only the sliders are blocked: set_people_limit()
  // still emits its signal. The earlier blocking state is put back afterwards.
  auto apply_quietly = [this](const beauty_params_s &values, int limit) {
    QList<bool> were_blocked;
    for (QSlider *slider : sliders()) were_blocked << slider->blockSignals(true);
    apply_params(values);
    set_people_limit(limit);
    for (int i = 0; i < were_blocked.size(); ++i) sliders().at(i)->blockSignals(were_blocked.at(i));
  };
  if (wanted == QString::fromUtf16(classic_preset_name)) {
    current_ = ui->btnClassic;
    apply_quietly(store_->classic_params, store_->classic_people_limit);
  } else if (user) {
    current_ = user->button;
    // A copy, because the slider handlers write to the stored preset while apply_params() is still
    // reading its argument. find() has a match here, since the buttons were made from the same
    // list just above.
    const beauty_preset_s preset = *store_->find(user->name);
    // Unblocked: the slider handlers store the preset again and start the timer.
    apply_params(preset.params);
    set_people_limit(preset.people_limit);
  } else {
    // Also reached when the saved name matches no preset, for instance after its entry was dropped
    // on loading.
    apply_quietly(store_->default_params, store_->default_people_limit);
  }
  ui->btnDefault->setChecked(current_ == ui->btnDefault);
  ui->btnClassic->setChecked(current_ == ui->btnClassic);
}

// Gives the name under which the shown preset is saved. Without a current button, or with one that
// has no entry, it falls back to the native name, which load_presets() can resolve.
QString frm_preview_beauty::current_name() const {
  if (!current_ || current_ == ui->btnDefault) return QString::fromUtf16(native_preset_name);
  if (current_ == ui->btnClassic) return QString::fromUtf16(classic_preset_name);
  const user_button_s *user = user_button(current_);
  return user ? user->name : QString::fromUtf16(native_preset_name);
}

// Writes the whole shared model, so edits made in other panels are saved along with this panel's,
// but the current preset recorded is the one shown here.
void frm_preview_beauty::save_presets() { store_->save(current_name()); }

// The result points into preset_buttons_ and is valid only until that list changes.
const frm_preview_beauty::user_button_s *frm_preview_beauty::user_button(const QPushButton *button) const {
  for (const user_button_s &entry : preset_buttons_)
    if (entry.button == button) return &entry;
  return nullptr;
}

// Gives the place in the model that edits are written to, or null when the current button has no
// preset there; callers then skip the write. The pointer is looked up for each use, as changes to
// the list would invalidate it.
beauty_params_s *frm_preview_beauty::current_values() {
  if (current_ == ui->btnDefault) return &store_->default_params;
  if (current_ == ui->btnClassic) return &store_->classic_params;
  const user_button_s *user = user_button(current_);
  beauty_preset_s *preset = user ? store_->find(user->name) : nullptr;
  return preset ? &preset->params : nullptr;
}

int *frm_preview_beauty::current_people_limit() {
  if (current_ == ui->btnDefault) return &store_->default_people_limit;
  if (current_ == ui->btnClassic) return &store_->classic_people_limit;
  const user_button_s *user = user_button(current_);
  beauty_preset_s *preset = user ? store_->find(user->name) : nullptr;
  return preset ? &preset->people_limit : nullptr;
}

void frm_preview_beauty::create_add_button() {
  add_button_ = new QPushButton(this);
  add_button_->setIcon(QIcon(add_icon));
  add_button_->setIconSize(QSize(20, 20));
  add_button_->setToolTip(tr("添加预设配置"));
  add_button_->setFixedSize(preset_button_size);
  add_button_->setStyleSheet(preset_button_style);
  connect(add_button_, &QPushButton::clicked, this, &frm_preview_beauty::on_add_preset_clicked);
}

// Taking an item out of the layout and deleting it leaves the widget alive, so the same buttons
// can be placed again. Cells fill row by row: cell 4 goes to row 1, column 1.
void frm_preview_beauty::rebuild_preset_grid() {
  while (QLayoutItem *item = ui->gridLayout->takeAt(0)) delete item;
  QList<QPushButton *> buttons{ui->btnDefault, ui->btnClassic};
  for (const user_button_s &entry : preset_buttons_) buttons << entry.button;
  for (int cell = 0; cell < buttons.size(); ++cell)
    ui->gridLayout->addWidget(buttons.at(cell), cell / grid_columns, cell % grid_columns);
  const int add_cell = static_cast<int>(buttons.size());
  ui->gridLayout->addWidget(add_button_, add_cell / grid_columns, add_cell % grid_columns);
  // With three user presets the add button would take cell 5 and shows; a fourth moves it to cell
  // 6 and hides it. This is what limits the user to four presets, as the model itself sets no
  // maximum.
  add_button_->setVisible(add_cell < add_button_cell_limit);
  ui->container->adjustSize();
  adjustSize();
}

// Shows the values and makes them the panel's own. Unless the sliders are blocked, each one that
// changes runs on_slider_moved(), which stores, saves and starts the timer; if none changes, none
// of this happens. Callers therefore do not rely on it for saving or sending. current_ must
// already be the button the values belong to.
void frm_preview_beauty::apply_params(const beauty_params_s &values) {
  // Set before the sliders move, because each handler stores the whole of params_. Otherwise the
  // first movement would store one new value among the old ones.
  params_ = values;
  const QList<QSlider *> all_sliders = sliders();
  for (int i = 0; i < all_sliders.size(); ++i) all_sliders.at(i)->setValue(values.*fields[i]);
  // A stored value outside 0-100 stops at the slider's end: what the sliders show is what goes out.
  const QList<QLabel *> labels = value_labels();
  for (int i = 0; i < all_sliders.size(); ++i) {
    // Reads back what the slider accepted: with a range of 0-100, a stored 120 becomes 100.
    params_.*fields[i] = all_sliders.at(i)->value();
    // Set directly, since the labels otherwise follow valueChanged, which does not arrive while
    // the sliders are blocked or when a value stays the same.
    labels.at(i)->setNum(params_.*fields[i]);
  }
  if (current_) current_->setChecked(true);
}

// The stored preset changes and is saved on every movement; only the signal to the outside waits
// for the timer.
void frm_preview_beauty::on_slider_moved(int beauty_params_s::*field, int value) {
  params_.*field = value;
  if (beauty_params_s *stored = current_values()) *stored = params_;
  params_timer_.start();
  save_presets();
}

// Runs on a user's click only, as idClicked is not emitted when code checks a button. The new
// limit goes out at once, without the timer the sliders use.
void frm_preview_beauty::on_people_clicked(int id) {
  people_limit_ = id;
  if (int *stored = current_people_limit()) *stored = id;
  save_presets();
  emit people_limit_changed(id);
}

// Shows and announces a limit but does not write it to the model; a caller that wants it kept has
// to store it. The signal is sent even when the limit is unchanged.
void frm_preview_beauty::set_people_limit(int limit) {
  people_limit_ = beauty_preset_store::clamp_people_limit(limit);
  QAbstractButton *button = people_group_->button(people_limit_);
  if (button) button->setChecked(true);
  emit people_limit_changed(people_limit_);
}

void frm_preview_beauty::set_beauty_enabled(bool enabled) {
  // A repeated state is dropped here, so listeners hear only real changes.
  if (enabled == beauty_enabled_) return;
  beauty_enabled_ = enabled;
  emit beauty_enabled_changed(enabled);
}

void frm_preview_beauty::select_preset(QPushButton *button) {
  ui->btnDefault->setChecked(button == ui->btnDefault);
  ui->btnClassic->setChecked(button == ui->btnClassic);
  for (const user_button_s &entry : preset_buttons_) entry.button->setChecked(entry.button == button);

  // Copies rather than references into the store, because the slider handlers write to the store
  // while the values are being applied.
  beauty_params_s values;
  int limit = 1;
  if (button == ui->btnDefault) {
    values = store_->default_params;
    limit = store_->default_people_limit;
  } else if (button == ui->btnClassic) {
    values = store_->classic_params;
    limit = store_->classic_people_limit;
  } else {
    const user_button_s *user = user_button(button);
    const beauty_preset_s *preset = user ? store_->find(user->name) : nullptr;
    if (!preset) {
      save_presets();
      return;
    }
    values = preset->params;
    limit = preset->people_limit;
  }
  // Must come before apply_params(): the slider handlers write to the current preset and would
  // otherwise overwrite the one just left with the new values.
  current_ = button;
  apply_params(values);
  set_people_limit(limit);
  // Needed even when no slider moved, so that the newly shown preset is recorded as the current
  // one.
  save_presets();
}

void frm_preview_beauty::reset_current_preset() {
  // The native preset returns to its own table; every other one, user presets included, takes the
  // classic values. A reset user preset therefore ends with smooth 40, sharpen 0 and whiten 20.
  const beauty_params_s values = current_ == ui->btnDefault ? native_preset_values : classic_preset_values;
  apply_params(values);
  set_people_limit(1);
  // Written explicitly, because the slider handlers do not run for values that were already in
  // place and set_people_limit() leaves the model alone.
  if (beauty_params_s *stored = current_values()) *stored = values;
  if (int *stored = current_people_limit()) *stored = 1;
  save_presets();
  // Started in any case, so the values are sent out even if the reset moved no slider.
  params_timer_.start();
}

void frm_preview_beauty::on_add_preset_clicked() {
  QInputDialog dialog(this);
  dialog.setWindowTitle(tr("添加预设配置"));
  dialog.setLabelText(tr("预设按钮名称："));
  dialog.setTextEchoMode(QLineEdit::Normal);
  dialog.setOkButtonText(tr("确定"));
  dialog.setCancelButtonText(tr("取消"));
  if (dialog.exec() != QDialog::Accepted) return;

  // Trimmed as load() does it, so the duplicate check compares names in the form in which they
  // will be read back.
  const QString name = dialog.textValue().trimmed();
  QString refusal;
  if (name.isEmpty()) {
    refusal = tr("预设按钮名称不能为空。");
  } else if (name == tr("原生")) {
    refusal = tr("预设按钮名称不能使用原生。");
  } else if (name == tr("经典")) {
    refusal = tr("预设按钮名称不能使用经典。");
  } else if (store_->find(name)) {
    refusal = tr("预设按钮名称不能重复。");
  }
  if (!refusal.isEmpty()) {
    QMessageBox::warning(this, tr("添加预设配置"), refusal, QMessageBox::Ok);
    return;
  }
  // The model announces the new preset; every panel (this one too) adds its button then.
  store_->add({name, params_, people_limit_});
  // add() changes only the model in memory, so the file is written here. The new preset starts
  // with the values on show, while the preset selected before stays current.
  save_presets();
  rebuild_preset_grid();
}

// Creates the button and records it at the end of preset_buttons_, but does not place it; the
// caller has to rebuild the grid afterwards.
void frm_preview_beauty::add_preset_button(const QString &name) {
  auto *button = new QPushButton(name, this);
  button->setCheckable(true);
  button->setFixedSize(preset_button_size);
  button->setToolTip(name);
  button->setContextMenuPolicy(Qt::CustomContextMenu);
  button->setStyleSheet(preset_button_style);
  preset_buttons_.append({name, button});
  connect(button, &QPushButton::clicked, this, [this, button] { select_preset(button); });
  connect(button, &QPushButton::customContextMenuRequested, this, [this, button] { show_preset_menu(button); });
}

void frm_preview_beauty::show_preset_menu(QPushButton *button) {
  QMenu menu(this);
  menu.setWindowFlags(menu.windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  menu.setAttribute(Qt::WA_TranslucentBackground);
  menu.setStyleSheet(menu_style);
  QAction *remove = menu.addAction(tr("删除"));
  // exec() below runs its own event loop, in which the button may be deleted, for example when
  // another panel removes the preset. The guarded pointer turns null then and the deletion is
  // skipped.
  QPointer<QPushButton> target(button);
  connect(remove, &QAction::triggered, this, [this, target] {
    if (target) delete_preset(target);
  });
  menu.exec(button->mapToGlobal(QPoint(0, button->height())));
}

void frm_preview_beauty::delete_preset(QPushButton *button) {
  const user_button_s *user = user_button(button);
  if (!user) return;
  // Copied, because remove() leads to sync_preset_buttons(), which takes the entry out of
  // preset_buttons_ while the name is still in use.
  const QString name = user->name;
  // The panel moves off the preset while it still exists, so its sliders and current_ never refer
  // to a removed one.
  if (current_ == button) select_preset(ui->btnDefault);
  // The model announces the removal; every panel drops its button for the preset then.
  store_->remove(name);
  save_presets();
}

void frm_preview_beauty::sync_preset_buttons() {
  // A preset gone from the model: the panel showing it moves to 原生 first, as a deletion does.
  for (const user_button_s &entry : QList<user_button_s>(preset_buttons_)) {
    // The loop runs over a copy of the list, since entries are removed from preset_buttons_ inside
    // it.
    if (store_->find(entry.name)) continue;
    if (current_ == entry.button) select_preset(ui->btnDefault);
    preset_buttons_.removeIf([&](const user_button_s &other) { return other.button == entry.button; });
    entry.button->hide();
    // Deleted later rather than at once, because this may run inside a signal or menu that the
    // button itself started.
    entry.button->deleteLater();
  }
  // Rebuilds the list in the model's order and reuses existing buttons. With buttons A, B, C and
  // presets A, C, D, the loop above drops B, this one creates D, and the result is A, C, D.
  QList<user_button_s> ordered;
  for (const beauty_preset_s &preset : store_->presets()) {
    auto found = std::find_if(preset_buttons_.cbegin(), preset_buttons_.cend(),
                              [&](const user_button_s &entry) { return entry.name == preset.name; });
    if (found == preset_buttons_.cend()) {
      add_preset_button(preset.name);
      ordered.append(preset_buttons_.last());
    } else {
      ordered.append(*found);
    }
  }
  preset_buttons_ = ordered;
  rebuild_preset_grid();
  // A button created under a parent that is already visible starts out hidden, so the new ones are
  // shown here.
  for (const user_button_s &entry : preset_buttons_) entry.button->show();
}

void frm_preview_beauty::reset_presets() {
  // This panel moves to 原生 itself below; the other panels follow the model's announcement.
  current_ = ui->btnDefault;
  // The signal runs sync_preset_buttons() in this panel before reset() returns. As current_ is
  // already a built-in button, that call only drops the user buttons and selects nothing.
  store_->reset();
  ui->btnDefault->setChecked(true);
  ui->btnClassic->setChecked(false);
  apply_params(native_preset_values);
  set_people_limit(1);
  save_presets();
  // Sends the factory values out even when the sliders already stood there and no handler started
  // the timer.
  params_timer_.start();
}

// Acts as a toggle: a call while the popup is visible hides it, even without an anchor. Otherwise
// it opens 4 pixels below the anchor and is shifted to fit the screen.
void frm_preview_beauty::show_popup(QWidget *anchor) {
  if (isVisible()) {
    hide();
    return;
  }
  if (!anchor) return;
  QPoint p = anchor->mapToGlobal(QPoint(0, anchor->height() + 4));
  const QSize s = sizeHint();
  QScreen *screen = QGuiApplication::screenAt(anchor->mapToGlobal(QPoint(0, 0)));
  // screenAt() gives null when the anchor's corner lies outside every screen, for instance with a
  // window dragged partly off the edge.
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect a = screen->availableGeometry();
    // With the right edge at 1919, a width of 300 and x at 1700, the popup would reach 2000, so x
    // becomes 1919 - 300 - 4 = 1615. The left edge is checked afterwards and wins if the popup is
    // wider than the screen.
    if (p.x() + s.width() > a.right()) p.setX(a.right() - s.width() - 4);
    if (p.x() < a.left()) p.setX(a.left() + 4);
    // When there is no room below, the popup goes above the anchor with the same gap of 4; the
    // next check keeps its top on the screen if that is too high.
    if (p.y() + s.height() > a.bottom()) p.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - s.height() - 4);
    if (p.y() < a.top()) p.setY(a.top() + 4);
  }
  move(p);
  show();
  raise();
}
