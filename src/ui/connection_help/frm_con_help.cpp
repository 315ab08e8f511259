/*
 * Ties navigation buttons to the pages of a stack by number: a button's id in an exclusive group
 * is the index of the page it shows. init_ui styles the widgets and stores each picture's path in
 * a property of its label; eventFilter has the picture loaded from that path when the label is
 * resized. init_data measures the texts in their styled fonts, so it has to run after init_ui. It
 * also brings the groups and the first page into their starting state, which the signals connected
 * in init_signals do not do by themselves.
 */
#include "frm_con_help.h"

#include <QLayout>

#include <QButtonGroup>
#include <QEvent>
#include <QLabel>
#include <QPixmap>

#include "platform/platform_adapter_i.h"
#include "ui_frm_con_help.h"

namespace {

const QString expand_icon = QStringLiteral(":/resources/control/expand.png");
const QString collapse_icon = QStringLiteral(":/resources/control/collapse.png");
const QString b717_picture = QStringLiteral(":/resources/conHelp/B717.png");
const QString c614_picture = QStringLiteral(":/resources/conHelp/C614.png");
const QString d473_picture = QStringLiteral(":/resources/conHelp/D473.png");

const QString group_button_style = QStringLiteral(
    "QPushButton { background: transparent; border: none; padding: 8px 10px; text-align: left; color: #FFFFFF; "
    "font-weight: bold; font-size: 14px;}QPushButton:checked { background-color: rgba(255,255,255,0.06); }"
    "QPushButton:hover:!checked { background-color: rgba(255,255,255,0.04); }");
// The unchecked button has a transparent left border as wide as the red one of the checked button,
// so its text does not shift when it is selected. The left padding of 24px indents it below its
// group button.
const QString page_button_style = QStringLiteral(
    "QPushButton { background: transparent; border: none; border-left: 3px solid transparent; padding: 6px 10px "
    "6px 24px; text-align: left; color: #C8CBD2; font-size: 13px; }QPushButton:checked { background-color: "
    "rgba(255,255,255,0.06); border-left: 3px solid #dc2626; color: #FFFFFF; }QPushButton:hover:!checked { "
    "background-color: rgba(255,255,255,0.04); }");

// Loads the label's picture again and fits it to the label; an empty or unsized label is cleared.
void rescale_help_picture(QLabel *label) {
  // Scaling starts from the original file each time, not from the pixmap shown, so repeated
  // resizing does not add up to a blurred picture. A label without the property gives an empty
  // path and so a null pixmap.
  const QPixmap picture(label->property("sourcePath").toString());
  if (picture.isNull()) {
    label->clear();
    return;
  }
  const QSize size = label->size();
  // The picture keeps its proportions: one of 800 x 400 in a label of 300 x 300 becomes 300 x 150.
  if (size.width() > 0 && size.height() > 0)
    label->setPixmap(picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  else
    label->clear();
}

void set_styled(QWidget *widget, const QString &style) {
  // Without this attribute a plain widget may not paint the background that its style sheet names.
  widget->setAttribute(Qt::WA_StyledBackground, true);
  widget->setStyleSheet(style);
}

}  // namespace

frm_con_help::frm_con_help(QWidget *parent) : frm_base(parent), ui(new Ui_frm_con_help) {
  ui->setupUi(this);
  // Called here and not left to the constructor of frm_base, where a virtual call would not yet
  // reach this class's overrides. setupUi() has to come first, because those overrides use the
  // widgets behind ui.
  init();
}

frm_con_help::~frm_con_help() { delete ui; }

void frm_con_help::init_window() {
  auto *adapter = platform::platform_adapter();
  // The flags are set before the native window is prepared, since setWindowFlags() can replace a
  // native window that already exists and lose what was applied to it.
  setWindowFlags(adapter->auxiliary_window_flags());
  adapter->prepare_native_window(this);
  apply_frameless_style();
  set_title_bar_draggable(true);
  set_resize_edges(false, false, false, false);
}

void frm_con_help::init_ui() {
  style_title_bar();
  style_client_area();
  ui->clientArea->setAttribute(Qt::WA_StyledBackground, true);

  set_styled(ui->navPanel, QStringLiteral("QWidget#navPanel { background-color: #0E1013; border: none; }"));
  set_styled(ui->contentStack,
             QStringLiteral("QStackedWidget#contentStack { background-color: #000000; border: none; }"));
  for (int i = 0; i < ui->contentStack->count(); ++i) {
    QWidget *page = ui->contentStack->widget(i);
    // The selector names the page itself, so its background is not passed on to the labels inside
    // it, as a bare QWidget rule would do.
    set_styled(page, QStringLiteral("QWidget#%1 { background-color: #000000; }").arg(page->objectName()));
  }

  const QString title_style =
      QStringLiteral("QLabel { background: transparent; color: #FFFFFF; font-size: 14px; font-weight: bold; }");
  const QString hint_style = QStringLiteral("QLabel { background: transparent; color: #C8CBD2; font-size: 13px; }");
  const QString tips_title_style =
      QStringLiteral("QLabel { background: transparent; color: #FFFFFF; font-size: 15px; font-weight: bold; }");
  const QString tip_style = QStringLiteral("QLabel { background: transparent; color: #C8CBD2; font-size: 12px; }");
  for (QLabel *label : {ui->lblB717Title, ui->lblC614Title, ui->lblZT7ProTitle}) label->setStyleSheet(title_style);
  for (QLabel *label : {ui->lblB717Hint, ui->lblC614Hint, ui->lblZT7ProHint}) label->setStyleSheet(hint_style);
  for (QLabel *label : {ui->lblB717TipsTitle, ui->lblC614TipsTitle, ui->lblZT7ProTipsTitle})
    label->setStyleSheet(tips_title_style);
  for (QLabel *label : {ui->lblB717Tip1, ui->lblB717Tip2, ui->lblB717Tip3, ui->lblC614Tip1, ui->lblC614Tip2,
                        ui->lblC614Tip3, ui->lblZT7ProTip1, ui->lblZT7ProTip2, ui->lblZT7ProTip3})
    label->setStyleSheet(tip_style);

  const std::pair<QLabel *, QString> pictures[] = {
      {ui->lblB717Image, b717_picture}, {ui->lblC614Image, c614_picture}, {ui->lblZT7ProImage, d473_picture}};
  // The pictures are not loaded here. Each label only gets its path and the filter, and a Resize
  // event then draws the picture at the size the layout has given the label.
  for (const auto &[label, path] : pictures) {
    label->setStyleSheet(QStringLiteral("QLabel { background: transparent; border: none; }"));
    label->setProperty("sourcePath", path);
    label->installEventFilter(this);
  }

  ui->logoLabel->setStyleSheet(QStringLiteral(" background: transparent;"));
  init_close_button();

  for (QPushButton *group : {ui->navQX, ui->navOther}) {
    group->setStyleSheet(group_button_style);
    group->setIconSize(QSize(16, 16));
    // A provisional icon: init_data sets the one that fits the button's checked state.
    group->setIcon(QIcon(collapse_icon));
  }
  for (QWidget *children : {ui->navQXChildren, ui->navOtherChildren})
    children->setStyleSheet(QStringLiteral("QWidget { background: transparent; border: none; }"));
  for (QPushButton *button : {ui->navB717, ui->navC614, ui->navZT7Pro}) button->setStyleSheet(page_button_style);

  // The toggle slots change only the two child containers, and an explicit hide() outlasts showing
  // a parent, so toggling a group does not bring these three back.
  ui->logoLabel->hide();
  ui->navOther->hide();
  ui->navZT7Pro->hide();
}

void frm_con_help::init_signals() {
  auto *group = new QButtonGroup(this);
  group->setExclusive(true);
  // The ids must follow the order of the pages in contentStack, because switch_page takes the id
  // as the page index. Moving a page without changing its id here would open the wrong one.
  group->addButton(ui->navB717, 0);
  group->addButton(ui->navC614, 1);
  group->addButton(ui->navZT7Pro, 2);
  connect(group, &QButtonGroup::idClicked, this, &frm_con_help::switch_page);
  connect(ui->navOther, &QPushButton::toggled, this, &frm_con_help::toggle_other_children);
  connect(ui->navQX, &QPushButton::toggled, this, &frm_con_help::toggle_qx_children);
}

void frm_con_help::init_data() {
  resize_logical(720, 380);
  // A language whose instruction and tips wrap onto more lines needs more height than the
  // window's minimum, which leaves word wrapping out: without it the picture is drawn under the
  // texts below it.
  ensurePolished();
  if (layout() && layout()->hasHeightForWidth()) {
    // With a height of 380, a needed height of 430 enlarges the window to 430, while 350 leaves it
    // as it is. The width stays, since the needed height was worked out for it.
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > height()) resize(width(), needed);
  }
  // toggled is emitted only when the state changes, so the starting state is applied by hand.
  toggle_qx_children(ui->navQX->isChecked());
  toggle_other_children(ui->navOther->isChecked());
  // setChecked() does not emit idClicked, so the matching page is selected separately below.
  ui->navB717->setChecked(true);
  if (ui->contentStack->count() > 0) ui->contentStack->setCurrentIndex(0);
}

void frm_con_help::switch_page(int index) {
  // An id without a page keeps the current page: with two pages, index 2 does nothing.
  if (index >= 0 && index < ui->contentStack->count()) ui->contentStack->setCurrentIndex(index);
}

void frm_con_help::toggle_qx_children(bool checked) {
  ui->navQXChildren->setVisible(checked);
  // The icon shows what the next click does: an open group offers to collapse.
  ui->navQX->setIcon(QIcon(checked ? collapse_icon : expand_icon));
}

void frm_con_help::toggle_other_children(bool checked) {
  ui->navOtherChildren->setVisible(checked);
  ui->navOther->setIcon(QIcon(checked ? collapse_icon : expand_icon));
}

bool frm_con_help::eventFilter(QObject *watched, QEvent *event) {
  // A Resize event arrives after the label has its new size, so rescale_help_picture can read it
  // from the label. The event is still passed on below, not consumed.
  if (event->type() == QEvent::Resize) {
    for (QLabel *label : {ui->lblB717Image, ui->lblC614Image, ui->lblZT7ProImage}) {
      if (watched == label) rescale_help_picture(label);
    }
  }
  return frm_base::eventFilter(watched, event);
}
