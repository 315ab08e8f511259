/*
 * Runs the background panel: two switches, a strength slider and a grid of picture buttons, backed
 * by the settings and the picture folder. The constructor builds the buttons from the stored
 * paths, connects the signals, then loads the switch states with signals blocked. After that a
 * user's action updates the widgets or members first, then saves the whole state, then emits the
 * matching signal, so a listener that reads the getters finds the new values. The list of custom
 * paths is the source for the second grid row, which is rebuilt after each addition or deletion.
 */
#include "frm_main_background.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QIconEngine>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QSettings>

#include "app_config/app_config.h"
#include "background_folder.h"
#include "panel_style.h"
#include "ui_frm_main_background.h"

// These paths also serve as stored values of "selected_path". If one is renamed, a setting holding
// the old path no longer matches and init_backgrounds falls back to the office picture.
const QString frm_main_background::office_picture = QStringLiteral(":/resources/background/office.jpg");
const QString frm_main_background::parlor_picture = QStringLiteral(":/resources/background/parlor.jpg");
const QString frm_main_background::outdoor_picture = QStringLiteral(":/resources/background/outdoor.jpg");

namespace {

const QString expand_picture = QStringLiteral(":/resources/control/expand.png");
const QString collapse_picture = QStringLiteral(":/resources/control/collapse.png");
const QString switch_off_picture = QStringLiteral(":/resources/control/chk_off.png");
const QString switch_on_picture = QStringLiteral(":/resources/control/chk_on.png");
const QString add_picture = QStringLiteral(":/resources/control/btn_add.png");

const QString group_name = QStringLiteral("background");
// Matches the grid: the custom pictures fill columns 0 to 2 of row 1, below the three built-in
// ones.
constexpr int max_custom_pictures = 3;
constexpr int default_bokeh_value = 15;
// The icons are 88 by 52 because the button style takes a 3 pixel border and 1 pixel padding on
// each side: 96 - 8 = 88 and 60 - 8 = 52.
constexpr QSize picture_button_size(96, 60);

// A background's picture as a button's icon, read when the icon is first drawn: the pictures are
// full-size photographs, and the panel is not on the window a start shows.
class picture_on_first_use final : public QIconEngine {
 public:
  explicit picture_on_first_use(QString path) : path_(std::move(path)) {}
  void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
    return icon().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    return icon().pixmap(size, scale, mode, state);
  }
  QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
    return icon().actualSize(size, mode, state);
  }
  // The copy gets the path only, so it reads the picture for itself when it is first drawn.
  QIconEngine *clone() const override { return new picture_on_first_use(path_); }
  QString key() const override { return QStringLiteral("picture_on_first_use"); }

 private:
  // The drawing and size methods all go through here, so whichever is called first loads the
  // picture and the others reuse it.
  QIcon &icon() {
    if (icon_.isNull()) icon_ = QIcon(path_);
    return icon_;
  }
  QString path_;
  QIcon icon_;
};

const QString header_style = QStringLiteral(
    "QPushButton { background-color: #1A1D23; border: none; color: #FFFFFF; font-size: 13px; padding: 4px 12px; "
    "border-radius: 4px; }QPushButton:hover { background-color: #3A3D43; }QPushButton:pressed { background-color: "
    "#0E1013; }QPushButton:disabled { color: #555555; }");
const QString title_style = QStringLiteral(" background: transparent; color: #FFFFFF; font-size: 14px;");
const QString tip_style =
    QStringLiteral("QLabel { background: transparent; border: none; color: #C8CBD2; font-size: 13px; }");
const QString row_label_style = QStringLiteral(" background: transparent; color: #a1a1a1; font-size: 13px;");
// %1 is the picture for the unchecked state and %2 the one for the checked state.
const QString switch_style = QStringLiteral(
    "QCheckBox::indicator { width: 36px; height: 20px; }QCheckBox::indicator:unchecked { image: url(%1); "
    "}QCheckBox::indicator:checked { image: url(%2); }");
const QString slider_style = QStringLiteral(
    "QSlider::groove:horizontal { height: 4px; background: #1A1A1A; border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: #dc2626; border-radius: 2px; }"
    "QSlider::handle:horizontal { background: #FFFFFF; width: 14px; height: 14px; margin: -5px 0; border-radius: 7px; }"
    "QSlider::handle:horizontal:hover { background: #FFFFFF; }");
const QString picture_button_style = QStringLiteral(
    "QPushButton { background-color: #1A1D23; border: 3px solid transparent; padding: 1px; border-radius: 4px; "
    "}QPushButton:checked { background-color: #1A1D23; border: 3px solid #dc2626; }QPushButton:hover:!checked { "
    "background-color: #3A3D43; border: 3px solid #5A5D63; }");
const QString menu_style = QStringLiteral(
    "QMenu { background-color: #2A2D33; border: 1px solid #3A3D43; border-radius: 4px; padding: 4px; }"
    "QMenu::item { padding: 4px 8px; color: #FFFFFF; border-radius: 3px; }"
    "QMenu::item:selected { background-color: #3A3D43; }"
    "QMenu::separator { height: 1px; background: #3A3D43; margin: 4px 8px; }"
    "QMenu::icon { padding-left: 3px; }");

// Ties a button to its picture: check_only finds the button to check by this property, and
// delete_background learns from it which file to remove.
const char background_path_property[] = "backgroundPath";

// Keeps a word-wrapped label exactly as high as its text needs at the width it has: the panel's
// height follows its layout's hint, which would otherwise leave the lines that do not fit cut off.
// The height is measured from the text, not asked of the label: a label never reports less than
// its minimum height, so a height taken from it at a narrow width would stay after it widened.
class wrap_height_keeper final : public QObject {
 public:
  // The label is the parent, so it deletes the keeper with itself and the caller need not hold the
  // pointer.
  explicit wrap_height_keeper(QLabel *label) : QObject(label), label_(label) { label->installEventFilter(this); }

  bool eventFilter(QObject *, QEvent *event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize || type == QEvent::Show || type == QEvent::FontChange || type == QEvent::StyleChange) {
      const int needed = text_height();
      // Setting the height causes another Resize event. The width is the same then, so the needed
      // height equals both limits and the chain ends here.
      if (needed > 0 && (needed != label_->minimumHeight() || needed != label_->maximumHeight()))
        label_->setFixedHeight(needed);
    }
    // The filter only watches; false lets the label handle the event as usual.
    return false;
  }

 private:
  int text_height() const {
    const int margin = label_->margin();
    // What the frame and contents margins take from the height. It is added back at the end,
    // because setFixedHeight counts the whole widget.
    const int frame = label_->height() - label_->contentsRect().height();
    const int width = label_->contentsRect().width() - 2 * margin;
    // Before the first layout there may be no room for text; 0 tells the filter to leave the
    // height alone.
    if (width <= 0) return 0;
    // The rectangle is practically unlimited in height, so only the width makes the text wrap.
    // Text 34 high with margin 2 and frame 2 gives 34 + 4 + 2 = 40.
    const QRect text = QFontMetrics(label_->font())
                           .boundingRect(QRect(0, 0, width, QWIDGETSIZE_MAX),
                                         int(label_->alignment()) | Qt::TextWordWrap, label_->text());
    return text.height() + 2 * margin + frame;
  }

  QLabel *label_;
};

}  // namespace

frm_main_background::frm_main_background(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::frm_main_background>()) {
  ui->setupUi(this);
  // The panel starts collapsed. The two option rows below are hidden as well until load_settings
  // shows the one whose switch is on.
  ui->widget->hide();
  ui->hlayBokehValue->hide();
  ui->hlayAddBgImg->hide();
  init_ui();
  init_signals();
  load_settings();
}

// Defined here, where the Ui class is complete; the header only declares it, and unique_ptr needs
// the full type to delete it.
frm_main_background::~frm_main_background() = default;

QString frm_main_background::backgrounds_dir() { return background_folder::path(); }

bool frm_main_background::is_bokeh_enabled() const { return ui->chkBokeh->isChecked(); }
bool frm_main_background::is_background_replace_enabled() const { return ui->chkBgReplace->isChecked(); }
int frm_main_background::bokeh_value() const { return ui->sliderBokehValue->value(); }

void frm_main_background::init_ui() {
  ui->btnBgReplace->setStyleSheet(header_style);
  ui->lblEyeContactTip->setStyleSheet(tip_style);
  for (QLabel *label : {ui->lblBokeh, ui->lblBgReplace, ui->lblBokehValue, ui->lblBokehValueTip})
    label->setStyleSheet(row_label_style);
  for (QCheckBox *box : {ui->chkBokeh, ui->chkBgReplace})
    box->setStyleSheet(switch_style.arg(switch_off_picture, switch_on_picture));
  ui->sliderBokehValue->setStyleSheet(slider_style);
  // The range has to be set before load_settings, which judges the stored strength by it. No slot
  // is connected yet, so these two calls save nothing.
  ui->sliderBokehValue->setRange(1, 32);
  ui->sliderBokehValue->setValue(1);

  ui->widget->setContentsMargins(25, 0, 23, 0);
  new wrap_height_keeper(ui->lblEyeContactTip);

  auto *title = new QLabel(tr("画面背景"), ui->btnBgReplace);
  title->setStyleSheet(title_style);
  // The returned label is kept because toggle_content swaps its picture.
  arrow = panel_style::add_section_header(ui->btnBgReplace, title);

  init_backgrounds();
  connect(ui->btnBgReplace, &QPushButton::clicked, this, &frm_main_background::toggle_content);
}

void frm_main_background::toggle_content() {
  // isHidden looks at the body's own flag. isVisible would also be false while a parent is hidden,
  // and the toggle could then go the wrong way.
  const bool open = ui->widget->isHidden();
  ui->widget->setVisible(open);
  arrow->setPixmap(QPixmap(open ? collapse_picture : expand_picture));
}

void frm_main_background::init_signals() {
  connect(ui->chkBokeh, &QCheckBox::toggled, this, &frm_main_background::on_bokeh_toggled);
  connect(ui->chkBgReplace, &QCheckBox::toggled, this, &frm_main_background::on_replace_toggled);
  // setNum exists for int and double, so the int version has to be picked by name.
  connect(ui->sliderBokehValue, &QSlider::valueChanged, ui->lblBokehValueTip, qOverload<int>(&QLabel::setNum));
  connect(ui->sliderBokehValue, &QSlider::valueChanged, this, &frm_main_background::on_bokeh_value_changed);
}

void frm_main_background::init_backgrounds() {
  // The cast gives null unless the form lays this widget out as a grid, and the code below relies
  // on a grid.
  grid = qobject_cast<QGridLayout *>(ui->hlayAddBgImg->layout());
  button_group = new QButtonGroup(this);
  button_group->setExclusive(true);
  // The built-in buttons come before the stored selection is read, so none is checked yet;
  // check_only at the end of this method does that.
  add_background_button(office_picture, 0, 0, false);
  add_background_button(parlor_picture, 0, 1, false);
  add_background_button(outdoor_picture, 0, 2, false);

  {
    std::unique_ptr<QSettings> settings = app_config::open_settings();
    settings->beginGroup(group_name);
    custom_backgrounds = settings->value(QStringLiteral("custom_paths")).toStringList();
    current_background = settings->value(QStringLiteral("selected_path")).toString();
    settings->endGroup();
  }
  const bool built_in = current_background == office_picture || current_background == parlor_picture ||
                        current_background == outdoor_picture;
  // Keeps the rule that the selection is never empty. A missing setting, a deleted file or a path
  // outside the folder all end up as the office picture; the settings themselves change only at
  // the next save.
  if (!built_in && !background_folder::holds(current_background)) current_background = office_picture;

  // Has to exist before rebuild_custom_buttons, which places it. It is neither checkable nor in
  // the button group, so it can't become the selection.
  add_button = new QPushButton(ui->hlayAddBgImg);
  add_button->setFixedSize(picture_button_size);
  add_button->setStyleSheet(picture_button_style);
  add_button->setIcon(QIcon(add_picture));
  add_button->setIconSize(QSize(24, 24));
  add_button->setContextMenuPolicy(Qt::NoContextMenu);
  connect(add_button, &QPushButton::clicked, this, &frm_main_background::add_background);

  rebuild_custom_buttons();
  check_only(current_background);
}

// Changes the buttons only. setChecked does not emit clicked, so select_background does not run
// and callers set current_background themselves. A path that no button carries leaves them all
// unchecked.
void frm_main_background::check_only(const QString &path) {
  // An exclusive group refuses to uncheck its checked button; the check moves instead.
  button_group->setExclusive(false);
  for (QAbstractButton *button : button_group->buttons())
    button->setChecked(button->property(background_path_property).toString() == path);
  button_group->setExclusive(true);
}

void frm_main_background::add_background_button(const QString &path, int row, int column, bool custom) {
  // A custom picture whose file is gone gets no button, while a resource path passes regardless.
  if (!QFileInfo::exists(path) && !path.startsWith(QStringLiteral(":/"))) return;
  auto *button = new QPushButton(ui->hlayAddBgImg);
  button->setCheckable(true);
  button->setFixedSize(picture_button_size);
  // The icon takes ownership of the engine.
  button->setIcon(QIcon(new picture_on_first_use(path)));
  button->setIconSize(QSize(88, 52));
  button->setStyleSheet(picture_button_style);
  button->setToolTip(custom ? QFileInfo(path).fileName() : tr("内置背景"));
  button->setProperty(background_path_property, path);
  grid->addWidget(button, row, column);
  button_group->addButton(button);
  // The lambda holds its own copy of the path, because the parameter is a reference that may be
  // gone by the time of a click.
  connect(button, &QPushButton::clicked, this, [this, path] { select_background(path); });
  if (custom) {
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QPushButton::customContextMenuRequested, this,
            [this, button](const QPoint &pos) { show_context_menu(button, pos); });
    custom_buttons.append(button);
  }
  // After a rebuild this gives the selected custom picture its check back.
  if (path == current_background) button->setChecked(true);
}

void frm_main_background::rebuild_custom_buttons() {
  // A deletion from a button's own context menu runs inside that button's event handling, so the
  // button leaves the panel now and is deleted once control is back in the event loop.
  for (QPushButton *button : custom_buttons) {
    // Out of the group first, so a later check_only no longer meets the old button.
    button_group->removeButton(button);
    grid->removeWidget(button);
    button->hide();
    button->setParent(nullptr);
    button->deleteLater();
  }
  custom_buttons.clear();

  // Only existing files inside the folder count; entries beyond the third are dropped.
  QStringList kept;
  for (const QString &path : custom_backgrounds) {
    if (kept.size() == max_custom_pictures) break;
    if (background_folder::holds(path)) kept.append(path);
  }
  // The member list is trimmed too, so the next save also drops the entries from the settings.
  custom_backgrounds = kept;
  for (int i = 0; i < kept.size(); ++i) add_background_button(kept.at(i), 1, i, true);

  // The add button moves to the first free column: with two pictures in columns 0 and 1 it goes to
  // column 2, and with three it is hidden.
  grid->removeWidget(add_button);
  const int count = static_cast<int>(kept.size());
  if (count < max_custom_pictures) grid->addWidget(add_button, 1, count);
  add_button->setVisible(count < max_custom_pictures);
}

void frm_main_background::load_settings() {
  std::unique_ptr<QSettings> settings = app_config::open_settings();
  settings->beginGroup(group_name);
  const bool blur = settings->value(QStringLiteral("bokeh_enabled"), false).toBool();
  const bool replace = settings->value(QStringLiteral("background_replace_enabled"), false).toBool();
  const int stored_value = settings->value(QStringLiteral("bokeh_value"), default_bokeh_value).toInt();
  settings->endGroup();
  // Closes this settings object before save_settings may open another one below.
  settings.reset();

  // While signals are blocked, no slot can save a half-loaded state or announce a change. The rows
  // and the number label therefore have to be updated by hand below.
  const bool bokeh_blocked = ui->chkBokeh->blockSignals(true);
  const bool replace_blocked = ui->chkBgReplace->blockSignals(true);
  const bool slider_blocked = ui->sliderBokehValue->blockSignals(true);

  QSlider *slider = ui->sliderBokehValue;
  // A value outside 1 to 32 becomes 1 instead of the nearest limit: 40 gives 1, and so does text
  // that is no number, since toInt then returns 0.
  const bool out_of_range = stored_value < slider->minimum() || stored_value > slider->maximum();
  slider->setValue(out_of_range ? slider->minimum() : stored_value);
  ui->lblBokehValueTip->setNum(slider->value());
  // If both switches are stored as on, replacement wins.
  ui->chkBokeh->setChecked(blur && !replace);
  ui->chkBgReplace->setChecked(replace);
  ui->hlayBokehValue->setVisible(ui->chkBokeh->isChecked());
  ui->sliderBokehValue->setEnabled(ui->chkBokeh->isChecked());
  ui->hlayAddBgImg->setVisible(ui->chkBgReplace->isChecked());
  // Comes after the widgets are set, because save_settings reads the switches and the slider from
  // them.
  if (out_of_range) save_settings();

  ui->chkBokeh->blockSignals(bokeh_blocked);
  ui->chkBgReplace->blockSignals(replace_blocked);
  ui->sliderBokehValue->blockSignals(slider_blocked);
}

// Writes all five values on each call, so the members and widgets must already hold the new state
// when a caller gets here.
void frm_main_background::save_settings() {
  std::unique_ptr<QSettings> settings = app_config::open_settings();
  settings->beginGroup(group_name);
  settings->setValue(QStringLiteral("custom_paths"), custom_backgrounds);
  settings->setValue(QStringLiteral("selected_path"), current_background);
  settings->setValue(QStringLiteral("bokeh_enabled"), ui->chkBokeh->isChecked());
  settings->setValue(QStringLiteral("background_replace_enabled"), ui->chkBgReplace->isChecked());
  settings->setValue(QStringLiteral("bokeh_value"), ui->sliderBokehValue->value());
  settings->endGroup();
  settings->sync();
}

void frm_main_background::on_bokeh_toggled(bool checked) {
  // If replacement was on, its slot runs inside this call: it saves and emits "replacement off"
  // before "blur on" is emitted below. The blur box is already checked then, so that inner save is
  // right too. The slot touches the other switch only when checked, so the calls do not go round
  // in circles.
  if (checked) ui->chkBgReplace->setChecked(false);
  ui->hlayBokehValue->setVisible(checked);
  ui->sliderBokehValue->setEnabled(checked);
  save_settings();
  emit bokeh_enabled_changed(checked);
}

void frm_main_background::on_replace_toggled(bool checked) {
  if (checked) ui->chkBokeh->setChecked(false);
  ui->hlayAddBgImg->setVisible(checked);
  save_settings();
  emit background_replace_enabled_changed(checked);
  // The path goes out after the switch signal, and also when replacement is turned off.
  emit background_path_changed(current_background);
}

void frm_main_background::on_bokeh_value_changed(int value) {
  save_settings();
  emit bokeh_value_changed(value);
}

// Reached by a click, so the button group has already moved the check; only the member, the
// settings and the listeners are left.
void frm_main_background::select_background(const QString &path) {
  if (path.isEmpty()) return;
  current_background = path;
  save_settings();
  emit background_path_changed(current_background);
}

void frm_main_background::add_background() {
  const QString source = QFileDialog::getOpenFileName(this, tr("选择背景图片"), QString(),
                                                      tr("图片文件 (*.png *.jpg *.jpeg *.bmp *.webp)"));
  // An empty name means the dialog was cancelled.
  if (source.isEmpty()) return;
  // The copy is named by the clock in milliseconds plus the lower-case suffix, so "Photo.JPG"
  // could become "1700000000000.jpg".
  const QString target = backgrounds_dir() + QLatin1Char('/') + QString::number(QDateTime::currentMSecsSinceEpoch()) +
                         QLatin1Char('.') + QFileInfo(source).suffix().toLower();
  // QFile::copy does not overwrite, so a name already taken ends in the warning as well, and
  // nothing in the panel has changed by then.
  if (!QFile::copy(source, target)) {
    QMessageBox::warning(this, tr("添加背景失败"), tr("无法保存背景图片，请重试。"), QMessageBox::Ok);
    return;
  }
  custom_backgrounds.append(target);
  // The add button is hidden once three pictures exist, so the new path is at most the third and
  // survives the trimming in the rebuild.
  rebuild_custom_buttons();
  current_background = target;
  save_settings();
  emit background_path_changed(current_background);
  // The click was on the add button, which is outside the group, so the check has to be moved to
  // the new picture here.
  check_only(target);
}

void frm_main_background::show_context_menu(QPushButton *button, const QPoint &pos) {
  QMenu menu(this);
  menu.setWindowFlags(menu.windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  menu.setAttribute(Qt::WA_TranslucentBackground);
  menu.setStyleSheet(menu_style);
  QAction *remove = menu.addAction(tr("删除"));
  // The menu runs its own event loop, in which the button could be deleted; the guarded pointer is
  // null in that case.
  QPointer<QPushButton> target(button);
  connect(remove, &QAction::triggered, this, [this, target] {
    if (target) delete_background(target);
  });
  menu.exec(button->mapToGlobal(pos));
}

void frm_main_background::delete_background(QPushButton *button) {
  // Copied first, because the rebuild below takes the button out of the panel.
  const QString path = button->property(background_path_property).toString();
  const auto answer =
      QMessageBox::question(this, tr("删除背景"), tr("确定删除该自定义背景吗？"), QMessageBox::Yes | QMessageBox::No);
  if (answer != QMessageBox::Yes) return;
  // Noted before the selection can change; it decides whether listeners have to hear of a new
  // path.
  const bool was_selected = path == current_background;
  custom_backgrounds.removeAll(path);
  background_folder::remove(path);
  // Runs after both the list entry and the file are gone, so the pictures that follow move up one
  // column.
  rebuild_custom_buttons();
  if (was_selected) {
    check_only(office_picture);
    current_background = office_picture;
    save_settings();
    emit background_path_changed(current_background);
  } else {
    save_settings();
  }
}

void frm_main_background::reset_to_defaults() {
  // Each switch that was on saves and emits through its slot, so replacement is announced as off
  // before its picture is deleted below.
  ui->chkBokeh->setChecked(false);
  ui->chkBgReplace->setChecked(false);
  // Emits only if the strength was not 15 already.
  ui->sliderBokehValue->setValue(default_bokeh_value);
  for (const QString &path : custom_backgrounds) background_folder::remove(path);
  custom_backgrounds.clear();
  rebuild_custom_buttons();
  check_only(office_picture);
  current_background = office_picture;
  // With the switches off and the strength at 15 beforehand, no slot has saved anything, so the
  // emptied list and the office selection are written here.
  save_settings();
  emit background_path_changed(current_background);
}
